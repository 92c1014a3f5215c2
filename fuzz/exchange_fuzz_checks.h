// The checks the four exchange-file fuzz targets run on one input, shared with the regression
// tests that replay the inputs they found. The bytes are decoded like a file and read as the
// target's kind; whatever reads must be written and read back to the same item.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/exchange_files.h"
#include "files/xml_text_codec.h"

namespace brevant::fuzz {

inline bool CheckExchangeInput(ExchangeKind kind, const uint8_t* data, size_t size,
                               std::string* failure) {
    std::u16string log;
    const std::u16string text =
        DecodeXmlBytes(std::string_view(reinterpret_cast<const char*>(data), size), log, nullptr);
    const Result<ExchangeItem> item = ParseExchangeText(kind, text);
    if (!item) {
        if (item.reason().empty()) {
            *failure = "a refused file without a reason";
            return false;
        }
        return true;
    }
    const std::u16string written = ExchangeText(*item);
    const Result<ExchangeItem> again = ParseExchangeText(kind, written);
    if (!again) {
        *failure = "the written file does not read back: " + again.reason();
        return false;
    }
    if (!(*again == *item)) {
        *failure = "the written file reads back differently";
        return false;
    }
    if (ExchangeText(*again) != written) {
        *failure = "writing the same item twice gives two texts";
        return false;
    }
    return true;
}

}  // namespace brevant::fuzz
