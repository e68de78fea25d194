// How the transfer reads the image's name on Windows: the dialog hands it in
// the ANSI code page (its file box's text), kelcli in UTF-8 (from its UTF-16
// command line). Either way the file is opened by its full UTF-16 name.
#pragma once

// From now on, image names are UTF-8; call before any run starts.
void TakeImageNamesAsUtf8();
