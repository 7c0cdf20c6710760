#pragma once

#include "platform/Picture.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace app {

// The pictures the working picture held before each of the last operations, for undo, and the ones undone, for redo.
// Together they take at most the budget in bytes of pixels; the oldest step is dropped first to stay within it. The
// pictures share their pixels with the window's, so a step costs memory only once the window has moved on.
class History {
public:
    static constexpr std::size_t DefaultBudget = std::size_t { 512 } << 20;

    explicit History(std::size_t budgetBytes = DefaultBudget)
        : budget_(budgetBytes)
    {
    }

    // A new picture: no way back to the previous one.
    void Clear();
    // An operation ran on the picture before; what was undone before it can no longer be redone.
    void Record(const platform::Picture& before);
    // The picture to go back to, with the current one kept for redo; nothing when there is no step left.
    std::optional<platform::Picture> Undo(const platform::Picture& current);
    // The picture undone last, with the current one kept for undo; nothing when nothing was undone.
    std::optional<platform::Picture> Redo(const platform::Picture& current);

    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }
    std::size_t Bytes() const { return bytes_; }

private:
    void Add(std::deque<platform::Picture>& steps, const platform::Picture& picture);
    platform::Picture Take(std::deque<platform::Picture>& steps);
    void Trim();

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::deque<platform::Picture> undo_; // oldest first
    std::deque<platform::Picture> redo_; // furthest from now first
};

} // namespace app
