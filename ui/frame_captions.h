// The frames' captions, set into each frame's top edge whatever the style.
#pragma once

class QGroupBox;
class QRect;
class QWidget;

namespace torvil {

// Where the frame's current style would draw its caption, in the frame's
// coordinates.
QRect StyleCaptionRect(const QGroupBox* frame);

// Whether the style leaves that caption whole: inside the frame and under
// none of the widgets stacked above it (the fields lie over their frames,
// 16 px below each frame's top, where a caption set into the edge ends).
bool StyleLeavesCaptionWhole(const QGroupBox* frame);

// Makes every frame of the window draw its caption on its top line, as a
// frame is declared, wherever its style would draw it covered or cut (KDE's
// Breeze draws it inside the frame, under the fields). The style in force at
// each painting decides, so a style or palette changed while the program
// runs is followed.
void KeepCaptionsOnTheLine(QWidget* window);

}  // namespace torvil
