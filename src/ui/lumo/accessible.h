// How the toolkit's painted controls and windows appear to assistive technology: one Qt
// accessibility interface for every control (asking the control what it is, see MControl's
// Accessible* methods), one per item inside a control (list rows, tabs, keys), and one for the
// windows. InstallAccessibility registers them with Qt once.
#pragma once

class QObject;

namespace lumo {

class MControl;
class MWindow;

void InstallAccessibility();

// Marks a drop-down list (a QComboBox) as the toolkit's.
inline constexpr char kToolkitComboProperty[] = "lumo_combo";

// The control or window behind a toolkit widget; nullptr for another widget, or once the
// control or window is going away.
MControl* ControlOfWidget(QObject* object);
MWindow* WindowOfWidget(QObject* object);

}  // namespace lumo
