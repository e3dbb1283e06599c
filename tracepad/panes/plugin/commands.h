// The waveform plug-in's commands as it registers them with the desktop:
// their texts, the categories in the order of registration, the two
// toolbars and the Waveform menu.  The identifiers are the editor's own
// (the signal grid and the panes answer the same numbers).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tpad::plugin {

// Identifiers the plug-in itself carries out (the rest go to the window).
inline constexpr uint32_t ID_PRINT = 1, ID_CUT = 2, ID_COPY = 3, ID_PASTE = 4, ID_DELETE = 5, ID_SELECT_ALL = 6,
                          ID_UNDO = 7, ID_REDO = 8, ID_ZOOM_OUT = 15, ID_ZOOM_IN = 16, ID_WHOLE_TIMING = 19,
                          ID_PROPERTIES = 20, ID_REFRESH = 21, ID_GOTO = 32785, ID_FIND = 32899,
                          ID_CONNECT_SIMULATOR = 32789, ID_NEW_WAVEFORM = 33007, ID_EXPORT = 62112;
// The host's Open and Save, as the second toolbar lists them.
inline constexpr uint32_t ID_FILE_OPEN = 57601, ID_FILE_SAVE = 57603;

// Command texts: menu caption, status-bar description, tool tip.
struct CommandText {
    // The command's number, which Resources() in plugin.cpp also uses as the identifier of the
    // string. One entry thus ties a command to its text, and a command that Install registers
    // needs an entry here under the same number.
    uint32_t id;
    // The three parts are separated by newlines, and a tab inside the first part belongs to the
    // caption. For ID_UNDO the caption is "&Undo" with "Ctrl+Z" after the tab, the description is
    // "Undoes the last editing operation." and the tip is "Undo". Leaving out a newline would
    // shift the later parts.
    const char* text;
};
// The numbers used in kCommandCategories all have an entry here. ID_FILE_OPEN and ID_FILE_SAVE are
// the two entries that stand in no category, and Install registers them in a loop of their own.
// When a command is added, give it a text here and a place in a category, or it is not registered
// with the host. The order of the entries does not matter, since they are looked up by number.
inline constexpr CommandText kCommandTexts[] = {
    {ID_PRINT, "&Print...\nPrint\nPrint"},
    {ID_CUT, "Cu&t\nCuts the selected waveforms and moves them to the Clipboard.\nCut"},
    {ID_COPY, "&Copy\nCopies the selected waveforms and puts them on the Clipboard.\nCopy"},
    {ID_PASTE, "&Paste\nInserts the Clipboard's waveforms.\nPaste"},
    {ID_DELETE, "&Delete\nDeletes the selected waveforms\nDelete"},
    {ID_SELECT_ALL, "Select &All\nSelect All\nSelect All"},
    {ID_UNDO, "&Undo\tCtrl+Z\nUndoes the last editing operation.\nUndo"},
    {ID_REDO, "&Redo\tCtrl+Y\nRedoes the last undone operation.\nRedo"},
    {11, "Toggle &Bookmark\nToggles a bookmark on the current row\nToggle Bookmark"},
    {12, "&Next Bookmark\nGoes to the next bookmark\nNext Bookmark"},
    {13, "P&revious Bookmark\nGoes to the previous bookmark\nPrevious Bookmark"},
    {14, "Remove &All Bookmarks\nRemoves all bookmarks\nRemove All Bookmarks"},
    {ID_ZOOM_OUT, "Zoom &Out\nShows more time, smaller\nZoom Out"},
    {ID_ZOOM_IN, "Zoom &In\nShows less time, larger\nZoom In"},
    {ID_WHOLE_TIMING, "&Whole Timing\nZooms to the whole timing\nWhole Timing"},
    {ID_PROPERTIES, "P&roperties...\nSets how the signals are shown\nProperties"},
    {ID_REFRESH, "Re&fresh\nRefreshes display\nRefresh"},
    {23, "Find A&gain\nFinds the next match\nFind Again"},
    {32773, "Zoom &10 ns\nShows 10 ns\nZoom 10 ns"},
    {32774, "Zoom 1&00 ns\nShows 100 ns\nZoom 100 ns"},
    {32775, "Zoom 1 &us\nShows 1 us\nZoom 1 us"},
    {32776, "Zoom 10 u&s\nShows 10 us\nZoom 10 us"},
    {32777, "Zoom 100 us\nShows 100 us\nZoom 100 us"},
    {32783, "&Select Mode\nEnters the select mode.\nSelect Mode"},
    {32937, "&Zoom Mode\nEnters the zoom mode. \nZoom Mode"},
    {32784, "&Measurement Mode\nEnters the measurement mode.\nMeasurement Mode"},
    {32916, "&Edit Mode\nEnters the edit mode.\nEdit Mode"},
    {ID_GOTO, "&Go to...\nMoves the current cursor to the desired time point.\nGo To..."},
    {32788, "S&timulators...\nApplies a stimulator to a signal.\nStimulators..."},
    {ID_CONNECT_SIMULATOR, "Co&nnect to Simulator\nConnect to Simulator\nConnect to Simulator"},
    {32796, "&Columns\nShows or hides columns\nColumns"},
    {32797, "&Name\nShows or hides the Name column\nName"},
    {32798, "&Type\nShows or hides the Type column\nType"},
    {32799, "&Value\nShows or hides the Value column\nValue"},
    {32800, "&Stimulator\nShows or hides the Stimulator column\nStimulator"},
    {32801, "&Mode\nShows or hides the Mode column\nMode"},
    {32802, "&Hierarchy\nShows or hides the Hierarchy column\nHierarchy"},
    {ID_FIND, "&Find...\nSearches for a specific value or comment text on the selected signal.\nFind..."},
    {32914, "Time &Cursor\nAdds time cursor to waveform\nTime Cursor"},
    {32915, "&Add Signals...\nAdds a signal.\nAdd Signals..."},
    {32925, "Sort &Ascending\nSorts the rows by the column, ascending\nSort Ascending"},
    {32926, "Sort &Descending\nSorts the rows by the column, descending\nSort Descending"},
    {32927, "&Unsorted\nShows the rows unsorted\nUnsorted"},
    {32929, "Align &Left\nAligns the column's texts left\nAlign Left"},
    {32930, "Align &Right\nAligns the column's texts right\nAlign Right"},
    {32931, "Align &Center\nCentres the column's texts\nAlign Center"},
    {32932, "&Best Fit\nFits the column to its texts\nBest Fit"},
    {32933, "Show Signal &Icons\nShows the signals' icons\nShow Signal Icons"},
    {32950, "Insert C&omment\nInserts a comment.\nInsert Comment"},
    {32960, "Clear &Waveform\nClears the selected waveforms\nClear Waveform"},
    {32962, "View &Declaration\nShows the signal's declaration\nView Declaration"},
    {32972, "Remove This C&olumn\nRemoves this column\nRemove This Column"},
    {32974, "Browse by &Page\nBrowses by page\nBrowse by Page"},
    {32975, "Browse by &Bookmark\nBrowses by bookmark\nBrowse by Bookmark"},
    {32977, "Browse by &Event\nBrowses by event\nBrowse by Event"},
    {32978, "Browse by &Comment\nBrowses by comment\nBrowse by Comment"},
    {32979, "Browse by &Difference Mark\nBrowses by difference mark\nBrowse by Difference Mark"},
    {32983, "&Merge Signals\nMerges the selected signals into a bus\nMerge Signals"},
    {32984, "S&plit Signals\nSplits the selected bus\nSplit Signals"},
    {32985, "C&lear All\nClear waveforms\nClear All"},
    {32986, "&Insert\nToggles insert mode\nInsert"},
    {32987, "Colori&ze Waves\nColorize all the visible waves\nColorize waves"},
    {32988, "Pre&vious Event\nGoes to the previous event on the selected signal\nPrevious Event"},
    {32989, "Ne&xt Event\nGoes to the next event on the selected signal\nNext Event"},
    {32996, "&Fill...\nFills the selected range\nFill"},
    {32997, "Stretc&h...\nStretches the selected range\nStretch"},
    {33003, "Com&pare Waveforms...\nCompare two waveforms and show  results in  waveform window.\nCompare waveforms..."},
    {ID_NEW_WAVEFORM, "&Waveform\nCreates new waveform window\nNew Waveform"},
    {33010, "Zoom &Range...\nZoom Range\nZoom Range..."},
    {33016, "Clear All Waveforms After C&ursor\nClears all waveforms after the cursor\nClear After Cursor"},
    {33017, "View in &Data Flow\nShows the signal in the data flow\nView in Data Flow"},
    {ID_EXPORT, "E&xport Waveforms...\nExport waveform\nExport waveform"},
    {ID_FILE_OPEN, "&Open...\nOpens a waveform file\nOpen"},
    {ID_FILE_SAVE, "&Save\nSaves the waveform document\nSave"},
};

// The categories in the order of registration, and each one's commands in
// order.  Export stands in "Waveform Editor" and again in the unnamed
// category; the desktop keeps one category a command, so the second
// registration is left out and Export stays under "Waveform Editor".
struct CommandCategory {
    // Passed to SetCategory as it stands. The empty name is a real category name here, not an end
    // mark for the table.
    const char* name;
    // A view of a constant array, not a container that owns its numbers. The braced lists in the
    // table below give those arrays the lifetime of the table itself. A category built from a list
    // local to a function would be left pointing at a dead array once that function returned.
    std::initializer_list<uint32_t> ids;
};
// Install walks this table from top to bottom and stops at the first command that cannot be
// created or registered, so the later ones are then not registered either. Each number stands once
// in the whole table, and a new one must not repeat a number from another category.
inline const CommandCategory kCommandCategories[] = {
    {"File", {ID_NEW_WAVEFORM, ID_PRINT}},
    {"Edit", {ID_CUT, ID_COPY, ID_PASTE, ID_DELETE, ID_REDO, ID_UNDO, ID_SELECT_ALL, ID_GOTO}},
    {"View", {ID_ZOOM_OUT, ID_ZOOM_IN, ID_WHOLE_TIMING, ID_REFRESH}},
    {"Waveform Editor",
     {32783, 32937, 32784, 32916, 32915, 32788, 32950, 32987, 32985, ID_CONNECT_SIMULATOR, ID_EXPORT, 33003, 33010,
      32989, 32988}},
    {"",
     {32986, 11,    12,    13,    14,    23,    ID_FIND, 32983, 32984, 32960, 32962, 33017, ID_PROPERTIES, 32997, 32996,
      32914, 33016, 32773, 32774, 32775, 32776, 32777,   32972, 32933, 32796, 32797, 32798, 32799,         32800, 32801,
      32802, 32925, 32926, 32927, 32932, 32929, 32930,   32931, 32974, 32975, 32977, 32978, 32979}},
};

// The toolbars (0: a separator): the first goes with docked windows, the
// second, which adds Open and Save, with floating ones.
inline constexpr const char* kToolbarDocked = "Waveform Toolbar 1";
// Install registers the toolbar under this text and then hides it by the same text, so both calls
// must go on using the constant.
inline constexpr const char* kToolbarUndocked = "Waveform Toolbar 2";
// The array is registered with std::size, so its length counts the separators too: 25 buttons and
// 7 zeros make 32 entries. Because 0 marks a separator, no command can have the number 0. The
// numbers must be ones that Install registers.
inline constexpr uint32_t kToolbar1[] = {ID_CUT, ID_COPY, ID_PASTE, 0,     ID_UNDO, ID_REDO, 0,       32783,
                                         32937,  32784,   32916,    0,     ID_ZOOM_OUT, ID_ZOOM_IN, ID_WHOLE_TIMING,
                                         33010,  0,       32915,    32788, 32950,   33003,   0,       32989,
                                         32988,  0,       ID_FIND,  ID_GOTO, 0,     11,      12,      13,
                                         14};
// After Open, Save and one separator this repeats the sequence of kToolbar1, which makes 32 + 3 =
// 35 entries. The two arrays are written out separately, so a button added to one has to be added
// to the other by hand.
inline constexpr uint32_t kToolbar2[] = {ID_FILE_OPEN, ID_FILE_SAVE, 0,      ID_CUT,  ID_COPY, ID_PASTE, 0,
                                         ID_UNDO,      ID_REDO,      0,      32783,   32937,   32784,    32916,
                                         0,            ID_ZOOM_OUT,  ID_ZOOM_IN, ID_WHOLE_TIMING, 33010, 0, 32915,
                                         32788,        32950,        33003,  0,       32989,   32988,    0,
                                         ID_FIND,      ID_GOTO,      0,      11,      12,      13,       14};

// The Waveform menu: 0 a separator.
struct MenuEntry {
    // Install tests this pointer, not the number, to tell a separator from a command: null gives a
    // separator. Text after a tab, such as the "+" of Zoom In, is part of the caption and binds no
    // key by itself.
    const char* caption;
    // Read only when the caption is set. The separators below carry 0 here just to fill the field.
    uint32_t id;
};
// The captions are separate from those in kCommandTexts and may differ from them: 32987 is
// "Colori&ze Waveforms" here and "Colori&ze Waves" there. Changing one does not change the other.
// Positions in the menu follow from the order here, with separators counted, so "&Add Signals..."
// lands at position 7, after six commands and a separator.
inline constexpr MenuEntry kWaveformMenu[] = {
    {"&Select Mode", 32783},
    {"&Zoom Mode", 32937},
    {"&Measurement Mode", 32784},
    {"&Edit Mode", 32916},
    {"Zoom &In\t+", ID_ZOOM_IN},
    {"Zoom &Out\t-", ID_ZOOM_OUT},
    {nullptr, 0},
    {"&Add Signals...", 32915},
    {"S&timulators...", 32788},
    {"Insert C&omment", 32950},
    {"Colori&ze Waveforms", 32987},
    {"C&lear All Waveforms", 32985},
    {"Com&pare Waveforms...", 33003},
    {nullptr, 0},
    {"Co&nnect to Simulator", ID_CONNECT_SIMULATOR},
    {nullptr, 0},
    {"E&xport Waveforms...", ID_EXPORT},
};

}  // namespace tpad::plugin
