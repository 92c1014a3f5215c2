// Errors as values: an operation that can fail says so with a reason the caller can show, and
// with a code that tells the callers that must react differently (a busy database, a keyboard
// that is not connected, a request that means nothing) from a plain failure.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace brevant {

enum class ErrorCode : int {
    kFailed = 1,       // anything not named below
    kInvalidArgument,  // the request itself is wrong (a value out of range, a key that cannot
                       // take the function); nothing was tried
    kNotFound,         // what the request names does not exist
    kBusy,             // another program holds the resource; nothing was changed
    kNotConnected,     // the keyboard is not there
    kRefused,          // the keyboard did not take a command or its data
};

class Status {
  public:
    static Status Ok() { return Status(); }
    static Status Fail(std::string reason) { return Status(ErrorCode::kFailed, std::move(reason)); }
    static Status Fail(ErrorCode code, std::string reason) {
        return Status(code, std::move(reason));
    }

    bool ok() const { return !reason_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Empty when ok.
    const std::string& reason() const {
        static const std::string kNone;
        return reason_ ? *reason_ : kNone;
    }
    // Meaningless when ok.
    ErrorCode code() const { return code_; }
    bool Is(ErrorCode code) const { return !ok() && code_ == code; }
    // The same failure with "context: " before its reason; ok stays ok.
    Status WithContext(const std::string& context) const {
        if (ok()) return *this;
        return Status(code_, context + ": " + *reason_);
    }

  private:
    Status() = default;
    Status(ErrorCode code, std::string reason) : code_(code), reason_(std::move(reason)) {}
    ErrorCode code_ = ErrorCode::kFailed;
    std::optional<std::string> reason_;
};

// A value, or the reason why there is none.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    static Result Fail(std::string reason) { return Result(Status::Fail(std::move(reason))); }
    static Result Fail(ErrorCode code, std::string reason) {
        return Result(Status::Fail(code, std::move(reason)));
    }
    // Passes on a failure; status must not be ok.
    static Result Fail(Status status) {
        assert(!status.ok());
        if (status.ok()) status = Status::Fail("no value");
        return Result(std::move(status));
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // The value, or the fallback when there is none.
    T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    const std::string& reason() const { return status_.reason(); }
    ErrorCode code() const { return status_.code(); }
    // Ok when there is a value.
    const Status& status() const { return status_; }

  private:
    explicit Result(Status status) : status_(std::move(status)) {}
    std::optional<T> value_;
    Status status_ = Status::Ok();
};

}  // namespace brevant
