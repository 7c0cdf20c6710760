#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace io {

// True while the system clipboard offers a picture in a type the program reads (PNG, BMP, GIF or JPEG), as Qt
// sees it: asking another program, it holds the caller up for one of Qt's clipboard waits (5 s) at most.
bool ClipboardHasPicture();

// How long an import may take in all, from the first question to the clipboard's owner to the last piece of its
// answer: an owner that answers slower, or sends a long offer in slow pieces, gives no picture.
constexpr int ClipboardImportDeadlineMs = 10000;

// An import of the picture on the clipboard that holds up the thread that starts it, the user-interface thread, only
// as long as it takes to look at what the program has put there itself. Asking another program for its types and its
// data, and decoding them with the limits of any picture read, run on a thread of their own, the whole under one
// deadline; the caller goes on handling events meanwhile and hears from `done`, called on that thread, once the import
// is over. Ended at once if it finds nothing to take.
class ClipboardImport {
public:
    explicit ClipboardImport(std::function<void()> done = {}, int deadlineMs = ClipboardImportDeadlineMs);
    ~ClipboardImport(); // cancels it, and waits for its thread
    ClipboardImport(const ClipboardImport&) = delete;
    ClipboardImport& operator=(const ClipboardImport&) = delete;

    // Stops it: a wait for the owner at once, decoding once the decoder is done. It then gives no picture.
    void Cancel();
    bool Cancelled() const;
    bool Done() const;
    // Waits for the end.
    void Wait();

    // Once it is done: whether the clipboard offered a picture in a type the program reads, and that picture in the
    // working format, or nothing if it could not be had or read.
    bool Offered() const;
    std::optional<QImage> TakePicture();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The picture on the clipboard in the working format, or nothing: a ClipboardImport awaited in an event loop that
// leaves user input for later.
std::optional<QImage> ClipboardPicture();

// Puts the picture on the clipboard as PNG and BMP, in place of whatever was there. False, with the clipboard as it
// was, if the program could not take the clipboard.
bool PutPictureOnClipboard(const QImage& picture);

} // namespace io
