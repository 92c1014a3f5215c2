// Errors as values: an operation that can fail says so with a reason the caller can show.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace brevant {

class Status {
  public:
    static Status Ok() { return Status(); }
    static Status Fail(std::string reason) { return Status(std::move(reason)); }

    bool ok() const { return !reason_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Empty when ok.
    const std::string& reason() const {
        static const std::string kNone;
        return reason_ ? *reason_ : kNone;
    }

  private:
    Status() = default;
    explicit Status(std::string reason) : reason_(std::move(reason)) {}
    std::optional<std::string> reason_;
};

// A value, or the reason why there is none.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    static Result Fail(std::string reason) { return Result(Status::Fail(std::move(reason))); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // The value, or the fallback when there is none.
    T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const std::string& reason() const { return status_.reason(); }

  private:
    explicit Result(Status status) : status_(std::move(status)) {}
    std::optional<T> value_;
    Status status_ = Status::Ok();
};

}  // namespace brevant
