#pragma once
// A font together with its text colour, as the wizard's settings keep them.

#include <QColor>
#include <QFont>

struct TorviFont {
    QFont Font;
    QColor Color;

    friend bool operator==(const TorviFont& a, const TorviFont& b) {
        return a.Font == b.Font && a.Color == b.Color;
    }
    friend bool operator!=(const TorviFont& a, const TorviFont& b) { return !(a == b); }
};
