// The frames' captions, set into each frame's top edge whatever the style.
#pragma once

class QGroupBox;
class QWidget;

namespace torvil {

// Whether the frame's style already sets its caption into the frame's top edge,
// and leaves it whole: inside the frame and under none of the widgets
// stacked above it (the fields lie over their frames, 16 px below each
// frame's top, where a caption set into the edge ends).
bool StyleSetsCaptionIntoTheEdge(const QGroupBox* frame);

// Makes every frame of the window draw its caption on its top line, as a
// frame is declared, wherever its style would set it elsewhere or draw it
// covered or cut (KDE's Breeze and Oxygen set it inside the frame, under the
// fields). The style decides at a frame's first painting, and again after
// its style, font or geometry changes, so a style or palette changed while
// the program runs is followed.
void KeepCaptionsOnTheLine(QWidget* window);

}  // namespace torvil
