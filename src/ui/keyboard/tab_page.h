// One page of the keyboard window: it builds its controls on its page, connects their reports,
// and does its part of the worker's jobs (reading and sending there, showing on the window
// thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/keyboard_tabs.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/lumo.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

struct KeyboardContext;

class TabPage {
  public:
    explicit TabPage(KeyboardContext& context) : ctx_(context) {}
    virtual ~TabPage() = default;
    TabPage(const TabPage&) = delete;
    TabPage& operator=(const TabPage&) = delete;

    virtual int TabId() const = 0;
    // Creates the page's controls and adds them to the page (window thread).
    virtual void InitUI(lumo::MTabLayout* page) = 0;
    // Places the controls in the page's area (window coordinates).
    virtual void Layout(const lumo::Rect& area) = 0;
    // The tab was entered or left (window thread).
    virtual void OnShow() {}
    virtual void OnHide() {}
    // Sets every text again in the current language (window thread).
    virtual void RefreshTexts() {}
    // The layer buttons of every tab show the chosen layer.
    virtual void ShowLayer(int /*layer*/) {}
    // The keyboard layout was (re)loaded: pictures and lists built from it are built again.
    virtual void LayoutLoaded() {}
    // The Fn switch setting (0 or 1) is shown on the page's controls for it.
    virtual void ShowFnSwitch(int /*value*/) {}

    // Worker thread: the page's part of RefreshLists, LoadProfile and StartMusicCapture, and
    // the idle job while the tab is shown.
    virtual void RefreshLists() {}
    // Worker thread: the database changed underneath (another program stored something). The
    // tab shows what is stored now, keeping what the user has chosen and has not saved yet, and
    // sends nothing: the program that stored it has sent it.
    virtual void StoreChanged() {}
    virtual void LoadProfile() {}
    virtual void StartMusicCapture() {}
    virtual void Idle() {}

  protected:
    // Creates a control of class T on the page; the page keeps the typed pointer.
    template <class T>
    T* Make(lumo::MTabLayout* page) {
        T* control = ctx_.window->Create<T>();
        page->AddControl(control);
        return control;
    }
    // Shows the layer on a pair of layer buttons (base, Fn).
    static void ShowLayerButtons(lumo::MButton* base, lumo::MButton* fn, int layer);
    // Runs fn on the window thread (from the worker: what a job found, to show).
    void OnWindowThread(std::function<void()> fn) { ctx_.window->Post(std::move(fn)); }

    KeyboardContext& ctx_;
};

}  // namespace brevant::ui
