#pragma once
// Keyboard layouts and the scaling of screens from their design size.
// Everything here is stateless: the classes only group their operations.
//
// Interim version: the layouts are built in code until the compiled-in
// layout files come; the interface is the one the forms keep.
class QWidget;
class TTouchKeyboard;

class TAdvKeyboardLayout {
public:
    /// Scales the keyboard (rounded, halves to even) and every key (truncated)
    /// from their current geometry; load the layout afresh before each scaling.
    static void Scale(TTouchKeyboard *keyboard, double scaleX, double scaleY);
};

class TRusEngKeyLayout {
public:
    enum : int { English = 0, Russian = 1 };
    static constexpr int EnglishTag = 409;
    static constexpr int RussianTag = 419;

    /// Loads the English or (any other language) the Russian layout of 54 keys,
    /// 1024 x 190, and tags the keyboard 409 or 419. Key 53 is the language key.
    static void Load(TTouchKeyboard *keyboard, int language);
};

class TControlsUtil {
public:
    /// Scales everything the control holds, depth first: places by the two
    /// factors, sizes too except of touch keyboards, and the fonts of labels,
    /// edits and push buttons by the vertical factor; halves to even.
    static void ScaleControls(QWidget *control, double scaleX, double scaleY);
};
