/*
 * Keeps the steps in two deques and one byte total across both. Record, Undo and Redo work at the
 * back, so the back is the step nearest to now, while Trim drops from the front. The deques change
 * only through Add, Take, Trim and Clear, which keep bytes_ equal to the summed sizes of the
 * pictures held.
 */
#include "app/History.h"

namespace app {

namespace {
std::size_t BytesOf(const platform::Picture& picture)
{
    return static_cast<std::size_t>(picture.Image().sizeInBytes());
}
} // namespace

void History::Clear()
{
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
}

void History::Add(std::deque<platform::Picture>& steps, const platform::Picture& picture)
{
    steps.push_back(picture);
    bytes_ += BytesOf(picture);
}

// The deque must not be empty, as back() would then be undefined; the callers test for that first.
platform::Picture History::Take(std::deque<platform::Picture>& steps)
{
    platform::Picture picture = std::move(steps.back());
    steps.pop_back();
    bytes_ -= BytesOf(picture);
    return picture;
}

void History::Trim()
{
    // The oldest step goes first; redo steps go only once no undo step is left, the furthest from now first.
    while (bytes_ > budget_ && !undo_.empty()) {
        bytes_ -= BytesOf(undo_.front());
        undo_.pop_front();
    }
    while (bytes_ > budget_ && !redo_.empty()) {
        bytes_ -= BytesOf(redo_.front());
        redo_.pop_front();
    }
}

void History::Record(const platform::Picture& before)
{
    while (!redo_.empty())
        Take(redo_);
    Add(undo_, before);
    // A picture larger than the whole budget is dropped again at once, leaving no undo step.
    Trim();
}

std::optional<platform::Picture> History::Undo(const platform::Picture& current)
{
    if (undo_.empty())
        return std::nullopt;
    // Taken out before Trim runs, so that the picture to be returned cannot be dropped.
    platform::Picture picture = Take(undo_);
    Add(redo_, current);
    Trim();
    return picture;
}

std::optional<platform::Picture> History::Redo(const platform::Picture& current)
{
    if (redo_.empty())
        return std::nullopt;
    platform::Picture picture = Take(redo_);
    Add(undo_, current);
    Trim();
    return picture;
}

} // namespace app
