// The program's widget style: the platform's own, except that a group box's
// title gets the room its text takes when drawn. Fusion sizes the title by
// the text's ink (its bounding box), which at some font sizes is a pixel or
// two narrower than the drawn text, and so cut the title's last character.
#ifndef SUPPORT_WHOLETEXTSTYLE_H
#define SUPPORT_WHOLETEXTSTYLE_H

// Makes it the application's style; call once the application exists.
void useWholeTextStyle();

#endif
