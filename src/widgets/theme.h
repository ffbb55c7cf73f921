#pragma once

#include <QColor>
#include <QPalette>

namespace vantra {

// The colour scheme of the whole program, generated from one seed colour as
// tonal ranges: the seed's hue at fixed lightness tones for the accents, and
// a nearly grey range of the same hue for surfaces and text.
struct ColorScheme
{
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant, outline;
    QColor error, inverseSurface, onInverseSurface;

    static ColorScheme fromSeed(const QColor &seed);
    QPalette palette() const;
};

inline const QColor seedColor{0x21, 0x96, 0xF3};

// The program's scheme, from the seed colour blue.
const ColorScheme &colorScheme();

} // namespace vantra
