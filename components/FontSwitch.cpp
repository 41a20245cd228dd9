#include "components/FontSwitch.h"

#include <QFont>
#include <QWidget>

namespace components {

bool IsNewerSystem() {
    return true;
}

void SwitchToNewerSystemFont(QWidget* Control) {
    if (!Control)
        return;
    // WA_SetFont marks a font of the widget's own; without it the font comes
    // from the parent and follows the parent's switch.
    if (Control->testAttribute(Qt::WA_SetFont)) {
        const QString family = Control->font().family();
        if (family.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) == 0 ||
            family.compare(QLatin1String("Verdana"), Qt::CaseInsensitive) == 0) {
            QFont f = Control->font();
            f.setFamilies({QStringLiteral("Segoe UI")});
            if (f.pointSizeF() > 0)
                f.setPointSizeF(f.pointSizeF() + 1);
            Control->setFont(f);
        }
    }
    for (QObject* child : Control->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            SwitchToNewerSystemFont(w);
    }
}

} // namespace components
