// WindowLayout: the table of a journal window's controls, in twips, as each
// program designs its window.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

enum class ControlKind { Button, EntryBox, Grid };

// What a button does when pressed; the window maps each to its handler in one
// place.
enum class Command {
    None,  // the entry box and the grid
    LoadCurrent,
    LoadArchive,
    Save,
    SaveAs,
    AppendRow,
    RemoveRow,
    AddColumn,
    RemoveColumn,
    MoveColumn,
    Enter,
    Search,
    Exit,
};

struct ControlSpec {
    QString name;  // the widget's object name
    ControlKind kind;
    Command command;
    QString caption;  // buttons only
    int left = 0;     // twips
    int top = 0;
    int width = 0;
    int height = 0;
    int tabIndex = 0;

    // Place and size in logical pixels.
    QRect pixelRect() const;
};

struct WindowLayout {
    QString windowName;  // the window's object name
    int innerWidth = 0;  // twips
    int innerHeight = 0;
    std::vector<ControlSpec> controls;

    const ControlSpec* find(const QString& name) const;
};

// Margins that the grid keeps to the window's right and bottom edges, twips.
inline constexpr int kGridRightMarginTwips = 850;
inline constexpr int kGridBottomMarginTwips = 1900;
