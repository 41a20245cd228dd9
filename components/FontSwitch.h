#pragma once
// Gives windows the newer desktop font: controls set to Tahoma or Verdana get
// "Segoe UI" one point larger.

class QWidget;

namespace components {

// True on the systems the font switch is meant for; every supported Linux
// desktop counts as one.
bool IsNewerSystem();

// For Control and then, depth first, each child widget: a font of its own
// (not taken from the parent) named Tahoma or Verdana (any case) becomes
// "Segoe UI", one point larger. Other fonts stay as they are.
void SwitchToNewerSystemFont(QWidget* Control);

} // namespace components
