/*
 * Holds a single unowned frame pointer, null until one is set.
 */
#include "gui/shell/editor/windows/editor_frame.h"

namespace {

IEditorFrame* the_frame = nullptr;

}  // namespace

IEditorFrame* EditorFrame()
{
    return the_frame;
}
void SetEditorFrame(IEditorFrame* frame)
{
    the_frame = frame;
}
