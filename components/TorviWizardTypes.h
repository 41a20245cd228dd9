#pragma once
// Enumerations and the button set shared by the wizard control and its parts.

#include <cstdint>
#include <initializer_list>

// The six navigation buttons; the ordinal is the button's bit in a set.
enum TorviWizardButtonKind : uint8_t { bkStart, bkBack, bkNext, bkFinish, bkCancel, bkHelp };

constexpr int kTorviWizardButtonCount = 6;

// How the steps panel draws the list of pages.
enum TorviStepPaintStyle : uint8_t { pspsStandard, pspsIndented, pspsAdvanced };

// Where the steps panel puts its background image.
enum TorviBackgroundImageStyle : uint8_t { pbisStretch, pbisTop, pbisBottom };

// A set of navigation buttons, one bit per kind (bit n = ordinal n).
class TorviWizardButtonSet {
  public:
    constexpr TorviWizardButtonSet() = default;
    constexpr TorviWizardButtonSet(std::initializer_list<TorviWizardButtonKind> Kinds) {
        for (TorviWizardButtonKind k : Kinds)
            Include(k);
    }
    static constexpr TorviWizardButtonSet FromBits(uint8_t Bits) {
        TorviWizardButtonSet s;
        s.m_bits = Bits & 0x3F;
        return s;
    }

    constexpr bool Contains(TorviWizardButtonKind Kind) const { return (m_bits & Bit(Kind)) != 0; }
    constexpr TorviWizardButtonSet& Include(TorviWizardButtonKind Kind) {
        m_bits = static_cast<uint8_t>(m_bits | Bit(Kind));
        return *this;
    }
    constexpr TorviWizardButtonSet& Exclude(TorviWizardButtonKind Kind) {
        m_bits = static_cast<uint8_t>(m_bits & ~Bit(Kind));
        return *this;
    }
    constexpr uint8_t Bits() const { return m_bits; }
    constexpr bool IsEmpty() const { return m_bits == 0; }

    friend constexpr bool operator==(TorviWizardButtonSet a, TorviWizardButtonSet b) {
        return a.m_bits == b.m_bits;
    }
    friend constexpr bool operator!=(TorviWizardButtonSet a, TorviWizardButtonSet b) {
        return a.m_bits != b.m_bits;
    }

  private:
    static constexpr uint8_t Bit(TorviWizardButtonKind Kind) {
        return static_cast<uint8_t>(1u << static_cast<unsigned>(Kind));
    }
    uint8_t m_bits = 0;
};

// Modal results a navigation button may carry; Cancel and Close close the
// wizard's window after the click.
enum TModalResult : int32_t {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 11
};
