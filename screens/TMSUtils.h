#pragma once
// Keyboard layouts and the scaling of screens from their design size.
// Everything here is stateless: the classes only group their operations.
#include "KeyboardLayoutFormat.h"

class QIODevice;
class QWidget;
class TTouchKeyboard;

/// A compiled-in resource the program cannot find.
TERVANE_EXCEPTION(EResNotFound, Exception)

class TAdvKeyboardLayout {
public:
    /// Replaces the keyboard's size, fonts and keys with the layout read from
    /// the stream's position. Throws EAdvKeyboardLayout; the keyboard is only
    /// changed once the whole layout has been read.
    static void LoadFromStream(TTouchKeyboard *keyboard, QIODevice &stream);
    /// One 78-byte key record.
    static void ReadKey(QIODevice &stream, TLayoutKeyRecord &key);
    /// Scales the keyboard (rounded, halves to even) and every key (truncated)
    /// from their current geometry; load the layout afresh before each scaling.
    static void Scale(TTouchKeyboard *keyboard, double scaleX, double scaleY);
};

class TRusEngKeyLayout {
public:
    enum : int { English = 0, Russian = 1 };
    static constexpr int EnglishTag = 409;
    static constexpr int RussianTag = 419;

    /// Loads the compiled-in layout KEYLTENG (English) or KEYLTRUS (any other
    /// language) and tags the keyboard 409 or 419. Throws EResNotFound or EAdvKeyboardLayout.
    static void Load(TTouchKeyboard *keyboard, int language);
};

class TControlsUtil {
public:
    /// Scales everything the control holds, depth first: places by the two
    /// factors, sizes too except of touch keyboards (those go through
    /// TAdvKeyboardLayout::Scale), pictures stretched, and the fonts of
    /// labels, edits and push buttons by the vertical factor. Every product is
    /// rounded, halves to even. The control itself keeps its geometry.
    static void ScaleControls(QWidget *control, double scaleX, double scaleY);
};
