// HtmlView: shows a text (HTML, or plain text made into a page) over a dialog
// control in the system's web-browser control, hosted by a small COM site. Where
// the browser cannot be made or loaded, the control itself shows the plain
// rendering of the text instead.
#pragma once

#include <windows.h>

struct IWebBrowser2;

namespace zoq {

class BrowserSite;

class HtmlView {
 public:
  // OleUninitialize when this view initialised OLE.
  ~HtmlView();
  // Shows text (owned by the caller, read only during the call) over control.
  void showText(HINSTANCE instanceHandle, HWND control, const char* shownText);
  // Destroys the view's window, if any; the control below shows again only
  // where the caller shows it.
  void destroyWindow();

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  BrowserSite* site = nullptr;
  IWebBrowser2* browser = nullptr;
  const char* text = nullptr;
  bool oleInitialised = false;
  bool loaded = false;

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void createBrowser(HWND viewWindow);
  void loadText();
  void releaseBrowser();
};

}  // namespace zoq
