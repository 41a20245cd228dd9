#pragma once
// Enumerations shared by the styled edit, list box and panel.

#include <cstdint>

// Border look: the toolkit's, a flat 1-pixel frame in the border colour, or
// the desktop theme's.
enum TorviViewStyle : uint8_t { vsStandard, vsNET, vsXP };

enum TBackgroundMode : uint8_t { bmStandard, bmThemed, bmGradient, bmBitmap };

enum TGradientOrientation : uint8_t { goHorizontal, goVertical };

enum TGradientType : uint8_t { gtLinear, gtRound1, gtRound2 };

enum TBitmapAlignment : uint8_t { baTile, baCenter, baStretch };

// Horizontal text alignment.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

enum TBorderStyle : uint8_t { bsNone, bsSingle };

// Panel bevels.
enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// Entries drawn by the list box itself or by the toolkit.
enum TListBoxStyle : uint8_t { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
