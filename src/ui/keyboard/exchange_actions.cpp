#include "ui/keyboard/exchange_actions.h"

#include "platform/utf.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

struct KindTexts {
    int no_selection;
    int caption;
    const char16_t* filter;
};

KindTexts TextsOf(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::kProfile:
            return {151, 152, u"Custom Key"};
        case ExchangeKind::kCustomLight:
            return {320, 321, u"light"};
        case ExchangeKind::kLightMode:
            return {320, 321, u"lightmode"};
        case ExchangeKind::kMacro:
            return {540, 541, u"Macros"};
    }
    return {151, 152, u"Custom Key"};
}

lumo::MWindow* Owner(KeyboardContext& ctx) {
    return ctx.main_window != nullptr ? ctx.main_window : ctx.window;
}

void Tell(KeyboardContext& ctx, int title, const std::u16string& message) {
    ShowMessageBox(Owner(ctx), ctx.text(title), message, kMessageBoxOk, ctx.language.load());
}

}  // namespace

bool ExportSelected(KeyboardContext& ctx, ExchangeKind kind, lumo::HFDListBox& list) {
    const KindTexts texts = TextsOf(kind);
    const int row = list.GetCurSel();
    if (row < 0) {
        Tell(ctx, texts.caption, ctx.text(texts.no_selection));
        return false;
    }
    const std::string folder = ChooseFolder(Owner(ctx), ctx.text(texts.caption));
    if (folder.empty()) return false;
    const std::u16string shown = list.GetItemText(row);
    const int id = static_cast<int>(list.GetItemData(row));
    const auto written = ExportItem(*ctx.store, kind, id, shown, folder, ExchangeTick());
    if (written) {
        Tell(ctx, texts.caption, ctx.text(kTextExported) + u"\n" + Utf8ToUtf16(*written));
    } else {
        Tell(ctx, texts.caption,
             ctx.text(kTextExportFailed) + u"\n" + Utf8ToUtf16(written.reason()));
    }
    return true;
}

std::optional<ImportedItem> ImportChosen(KeyboardContext& ctx, ExchangeKind kind) {
    const KindTexts texts = TextsOf(kind);
    const std::string path = ChooseOpenFile(Owner(ctx), texts.filter, u"*.xml");
    if (path.empty()) return std::nullopt;
    auto imported = ImportFile(*ctx.store, kind, path, ctx.config_profile);
    if (!imported) {
        // The box is small: the file is named without its folder.
        std::string reason = imported.reason();
        const std::string name = path.substr(path.rfind('/') + 1);
        for (size_t at = reason.find(path); at != std::string::npos; at = reason.find(path)) {
            reason.replace(at, path.size(), name);
        }
        Tell(ctx, kTextImportFailedTitle,
             ctx.text(kTextImportFailed) + u"\n" + Utf8ToUtf16(reason));
        return std::nullopt;
    }
    if (!imported->left_out.empty()) {
        // Added, but not all of it: say which parts stayed behind (the first few of them).
        constexpr size_t kShownLines = 12;
        std::u16string lines;
        for (size_t i = 0; i < imported->left_out.size() && i < kShownLines; ++i) {
            lines += u"\n" + Utf8ToUtf16(imported->left_out[i]);
        }
        if (imported->left_out.size() > kShownLines) {
            lines += u"\n(" + Utf8ToUtf16(std::to_string(imported->left_out.size() - kShownLines)) +
                     u" more)";
        }
        Tell(ctx, kTextImportFailedTitle,
             Utf8ToUtf16("\"" + Utf16ToUtf8(imported->name) + "\" was imported without:") + lines);
    }
    return *imported;
}

}  // namespace brevant::ui
