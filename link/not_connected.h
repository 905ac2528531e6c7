#pragma once

class TForm1;
struct TButton;

// A command or force button while not connected: the web gets the text, a
// click a warning box; the button is enabled again afterwards.
void refuseNotConnected(TForm1& form, TButton& button);
