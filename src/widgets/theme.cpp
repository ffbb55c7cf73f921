#include "theme.h"

namespace vantra {
namespace {

// A colour of the seed's hue at a tone from 0 (black) to 100 (white).
QColor tone(const QColor &seed, float chroma, int toneValue)
{
    return QColor::fromHslF(qMax(0.0f, seed.hslHueF()), chroma, toneValue / 100.0f);
}

} // namespace

ColorScheme ColorScheme::fromSeed(const QColor &seed)
{
    const float accent = qMin(seed.hslSaturationF(), 0.85f);
    const float muted = accent * 0.35f;
    const float neutral = accent * 0.06f;
    ColorScheme s;
    s.primary = tone(seed, accent, 40);
    s.onPrimary = tone(seed, accent, 100);
    s.primaryContainer = tone(seed, accent, 90);
    s.onPrimaryContainer = tone(seed, accent, 10);
    s.secondaryContainer = tone(seed, muted, 90);
    s.onSecondaryContainer = tone(seed, muted, 10);
    s.surface = tone(seed, neutral, 98);
    s.onSurface = tone(seed, neutral, 10);
    s.surfaceVariant = tone(seed, neutral * 2, 90);
    s.onSurfaceVariant = tone(seed, neutral * 2, 30);
    s.outline = tone(seed, neutral * 2, 50);
    s.error = QColor::fromHslF(0.0f, 0.75f, 0.42f);
    s.inverseSurface = tone(seed, neutral, 20);
    s.onInverseSurface = tone(seed, neutral, 95);
    return s;
}

QPalette ColorScheme::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, surfaceVariant);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    p.setColor(QPalette::Button, secondaryContainer);
    p.setColor(QPalette::ButtonText, onSecondaryContainer);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::ToolTipBase, inverseSurface);
    p.setColor(QPalette::ToolTipText, onInverseSurface);
    p.setColor(QPalette::Mid, outline);
    p.setColor(QPalette::Disabled, QPalette::Text, outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, outline);
    return p;
}

const ColorScheme &colorScheme()
{
    static const ColorScheme scheme = ColorScheme::fromSeed(seedColor);
    return scheme;
}

} // namespace vantra
