#pragma once

#include <QImage>
#include <optional>

namespace io {

// True while the system clipboard offers a picture in a type the program reads (PNG, BMP, GIF or JPEG).
bool ClipboardHasPicture();

// The picture on the clipboard in the working format, or nothing. Together with ClipboardHasPicture in the same
// event handler it asks the clipboard's owner for its list of types once and for one type's data once, so an owner
// that does not answer holds the caller up for one of Qt's clipboard waits (5 s) and no more.
std::optional<QImage> ClipboardPicture();

// Puts the picture on the clipboard as PNG and BMP, in place of whatever was there. False, with the clipboard as it
// was, if the program could not take the clipboard.
bool PutPictureOnClipboard(const QImage& picture);

} // namespace io
