// Parse throughput of XmlDocument against pugixml on the same generated 5 MB document.
//
// The document looks like the program's exchange files at scale: a declaration, one root, and
// many "item" elements with several attributes each (some with character references), grouped
// in nested lists, plus comments. Each variant runs several rounds; the best round counts.
// Prints MB/s for each variant and the ratio pugixml / XmlDocument (how many times faster
// pugixml is; below 1 means XmlDocument is faster).
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/xml_document.h"
#include "platform/utf.h"

#ifdef BREVANT_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

using namespace brevant;

namespace {

constexpr size_t kTargetBytes = 5u * 1024u * 1024u;
constexpr int kRounds = 7;

std::string GenerateDocument() {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile.export>\r\n";
    text += "<info name=\"Bench &amp; Co\" version=\"1\" type=\"2\"/>\r\n<list>\r\n";
    size_t i = 0;
    while (text.size() < kTargetBytes) {
        if (i % 50 == 0)
            text += "<group id=\"" + std::to_string(i / 50) + "\">\r\n<!-- group -->\r\n";
        text += "<item keyvalue=\"" + std::to_string(4 + i % 100) + "\" fnlayer=\"" +
                std::to_string(i % 2) + "\" macrotype=\"2\" macrovalue=\"" +
                std::to_string(i % 255) +
                "\" macro2value=\"224\" macro3value=\"0\" macrodesc=\"Ctrl &amp; C &#x263A; "
                "\xE9\x94\xAE\" layoutkeydesc=\"\"/>\r\n";
        if (i % 50 == 49) text += "</group>\r\n";
        ++i;
    }
    if (i % 50 != 0) text += "</group>\r\n";
    text += "</list>\r\n</profile.export>\r\n";
    return text;
}

template <typename F>
double BestSeconds(F&& run) {
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double MegabytesPerSecond(size_t bytes, double seconds) {
    return bytes / 1e6 / seconds;
}

}  // namespace

int main() {
    const std::string document = GenerateDocument();
    const std::string path = "/tmp/brevant-xml-bench-" + std::to_string(::getpid()) + ".xml";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(document.data(), 1, document.size(), f);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("document: %zu bytes\n", document.size());

    // XmlDocument: file to index (read, decode, parse), and parse alone from the loaded text.
    size_t elements = 0;
    const double oursFile = BestSeconds([&] {
        XmlDocument doc;
        if (!doc.LoadFile(path) || !doc.Parse()) std::abort();
        elements = doc.ElementCount();
    });
    XmlDocument loaded;
    loaded.LoadFile(path);
    const double oursParse = BestSeconds([&] {
        if (!loaded.Parse()) std::abort();
    });
    std::printf("XmlDocument  LoadFile+Parse %8.1f MB/s   Parse only %8.1f MB/s   (%zu elements)\n",
                MegabytesPerSecond(document.size(), oursFile),
                MegabytesPerSecond(document.size(), oursParse), elements);

#ifdef BREVANT_HAVE_PUGIXML
    const double pugiFile = BestSeconds([&] {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) std::abort();
    });
    size_t pugiElements = 0;
    {
        pugi::xml_document doc;
        doc.load_file(path.c_str());
        pugiElements = doc.select_nodes("//*").size();
    }
    const double pugiParse = BestSeconds([&] {
        pugi::xml_document doc;
        if (!doc.load_buffer(document.data(), document.size())) std::abort();
    });
    std::printf(
        "pugixml      load_file      %8.1f MB/s   load_buffer %7.1f MB/s   (%zu elements)\n",
        MegabytesPerSecond(document.size(), pugiFile),
        MegabytesPerSecond(document.size(), pugiParse), pugiElements);
    std::printf("ratio pugixml/XmlDocument: file %.2f, parse %.2f\n", oursFile / pugiFile,
                oursParse / pugiParse);
#else
    std::printf("pugixml not found: no ratio\n");
#endif
    std::remove(path.c_str());
    return 0;
}
