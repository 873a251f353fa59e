// Twips (1/1440 inch) are the unit of every place and size in the window
// tables; the windows are laid out at 15 twips per logical pixel (96 DPI).
#pragma once

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) {
    // round half away from zero, so that the conversion is symmetric
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

constexpr int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}
