#include "playlist/Commands.h"

namespace tovrane {

void AddFile(Playlist& playlist, std::string_view name)
{
    playlist.Add(name);
}

void AddText(Playlist& playlist, std::string_view text)
{
    playlist.Add(text);
}

namespace {

// With an entry selected the new text lands in its place and the selection,
// having moved down with its entry, is pulled back onto the new one. With
// none selected, Insert(-1) appends and -2 keeps the selection empty.
void InsertAtSelection(Playlist& playlist, std::string_view text)
{
    playlist.Insert(playlist.ItemIndex(), text);
    playlist.SetItemIndex(playlist.ItemIndex() - 1);
}

}  // namespace

void InsertFile(Playlist& playlist, std::string_view name)
{
    InsertAtSelection(playlist, name);
}

void InsertText(Playlist& playlist, std::string_view text)
{
    InsertAtSelection(playlist, text);
}

void RemoveFile(Playlist& playlist)
{
    const int above = playlist.ItemIndex() - 1;
    playlist.Delete(playlist.ItemIndex());
    playlist.SetItemIndex(above);
}

void ChangeItem(Playlist& playlist, std::string_view text)
{
    if (playlist.ItemIndex() <= -1)
        return;
    playlist.SetStrings(playlist.ItemIndex(), text);
}

void MoveUp(Playlist& playlist)
{
    if (playlist.ItemIndex() <= 0)
        return;
    playlist.Exchange(playlist.ItemIndex(), playlist.ItemIndex() - 1);
    playlist.SetItemIndex(playlist.ItemIndex() - 1);
}

void MoveDown(Playlist& playlist)
{
    if (playlist.ItemIndex() <= -1)
        return;
    if (playlist.ItemIndex() >= playlist.Count() - 1)
        return;
    playlist.Exchange(playlist.ItemIndex(), playlist.ItemIndex() + 1);
    playlist.SetItemIndex(playlist.ItemIndex() + 1);
}

void ClearAll(Playlist& playlist)
{
    playlist.Clear();
}

std::string SelectItem(const Playlist& playlist)
{
    return playlist.Strings(playlist.ItemIndex());
}

}  // namespace tovrane
