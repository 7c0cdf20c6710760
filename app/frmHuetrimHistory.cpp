/*
 * Steps the picture back and forth through the history, handing it the picture shown now; an empty
 * result leaves the window as it is.
 */
#include "app/frmHuetrim.h"

namespace app {

void frmHuetrim::ShowStep(const platform::Picture& picture)
{
    picImg->setPicture(picture);
    picImage->setPicture(picImg->GetPicture());
    Redisplay();
}

void frmHuetrim::Undo()
{
    if (std::optional<platform::Picture> picture = history.Undo(picImg->GetPicture()))
        ShowStep(*picture);
}

void frmHuetrim::Redo()
{
    if (std::optional<platform::Picture> picture = history.Redo(picImg->GetPicture()))
        ShowStep(*picture);
}

} // namespace app
