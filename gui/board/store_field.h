// The board settings' setters: a field changes, and marks its owner
// modified, only when the value differs.
#pragma once

template <typename T>
void StoreField(T& field, const T& value, bool& modified)
{
    if (field == value) return;
    field = value;
    modified = true;
}
