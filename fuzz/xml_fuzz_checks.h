// The checks the XML fuzz target runs on one input, shared with the regression tests that replay
// the inputs it found. CheckXmlInput returns false with a reason when a check fails; crashes and
// hangs show up on their own.
//
// The first input byte picks the path:
//   0: the bytes decoded like a file, parsed, walked completely, then edited; when the input was
//      well formed, the edited index must walk the same as a fresh parse of the edited text;
//   1: the bytes as a device catalogue file (catalogue, update address, presence test);
//   2: the bytes as a keyboard layout file (full read and key reload);
//   3: the bytes through LoadFile, Parse and SaveFile, and the saved file read back.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "files/device_catalogue.h"
#include "files/keyboard_layout.h"
#include "files/xml_document.h"
#include "files/xml_text_codec.h"

namespace brevant::fuzz {

inline std::string ScratchPath(const char* suffix) {
    return "/tmp/brevant-xml-check-" + std::to_string(::getpid()) + "-" + suffix;
}

inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Every element in document order with its depth, name and "a" attribute.
inline std::u16string Walk(XmlDocument& doc) {
    std::u16string out;
    doc.ResetCursor();
    int depth = 0;
    while (true) {
        if (doc.FindElement(u"")) {
            out += std::u16string(size_t(depth), u' ');
            out += doc.CurrentName();
            out += u'|';
            out += doc.GetAttribute(u"a");
            out += u'\n';
            if (!doc.EnterElement()) return u"enter failed";
            ++depth;
        } else {
            if (depth == 0) break;
            if (!doc.LeaveElement()) return u"leave failed";
            --depth;
        }
    }
    return out;
}

inline bool CheckDocumentEdits(const uint8_t* data, size_t size, std::string* failure) {
    std::u16string log;
    std::string encoding;
    const std::u16string text =
        DecodeXmlBytes(std::string_view(reinterpret_cast<const char*>(data), size), log, &encoding);
    XmlDocument doc;
    doc.SetText(text);
    const bool wellFormed = doc.Parse();
    Walk(doc);

    // A child into the first element of the root, attributes on it and on the root.
    doc.ResetCursor();
    if (doc.FindElement(u"")) {
        doc.EnterElement();
        doc.FindElement(u"");
        doc.AddElement(u"fz");
        doc.SetAttribute(u"a", u"<&'\">");
        doc.EnterElement();
        doc.AddElement(u"inner");
        doc.LeaveElement();
        doc.LeaveElement();
        doc.SetAttribute(u"a", u"root");
        doc.SetAttribute(u"a", u"again");
    } else {
        doc.AddElement(u"fz");
        doc.SetAttribute(u"a", u"1");
    }
    if (!wellFormed) return true;
    const std::u16string edited = Walk(doc);
    XmlDocument fresh;
    fresh.SetText(doc.Text());
    if (!fresh.Parse()) {
        *failure = "edited document is no longer well formed";
        return false;
    }
    if (Walk(fresh) != edited) {
        *failure = "edited index differs from a fresh parse";
        return false;
    }
    return true;
}

inline bool CheckXmlInput(const uint8_t* data, size_t size, std::string* failure) {
    if (size == 0) return true;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    const std::string in = ScratchPath("in.xml");
    switch (mode) {
        case 0:
            return CheckDocumentEdits(data, size, failure);
        case 1: {
            if (!WriteBytes(in, data, size)) return true;
            const DeviceCatalogue catalogue = LoadDeviceCatalogue(in);
            ReadUpdateAddress(in);
            if (!catalogue.entries.empty() && !DeviceCataloguePresent(in)) {
                *failure = "entries read from a catalogue that is not present";
                return false;
            }
            return true;
        }
        case 2: {
            if (!WriteBytes(in, data, size)) return true;
            const KeyboardLayout layout = LoadKeyboardLayout(in);
            const KeyboardLayout keys = ReloadLayoutKeys(in);
            if (keys.keys.size() != layout.keys.size()) {
                *failure = "reload read a different number of keys";
                return false;
            }
            for (const auto& [code, index] : layout.key_index_map) {
                if (index <= 0 || layout.LightIndex(code) <= 0) {
                    *failure = "a key entered the maps without both indices";
                    return false;
                }
            }
            return true;
        }
        default: {
            if (!WriteBytes(in, data, size)) return true;
            const std::string out = ScratchPath("out.xml");
            XmlDocument doc;
            if (!doc.LoadFile(in)) return true;
            doc.Parse();
            if (!doc.SaveFile(out)) {
                *failure = "could not save what was loaded";
                return false;
            }
            XmlDocument back;
            if (!back.LoadFile(out)) {
                *failure = "could not read back what was saved";
                return false;
            }
            return true;
        }
    }
}

}  // namespace brevant::fuzz
