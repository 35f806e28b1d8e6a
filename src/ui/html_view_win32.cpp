// HtmlView and BrowserSite: the "Shell.Explorer" control in a child window of
// our own class, activated in place, offline, fed a document from memory
// through IPersistStreamInit. The site answers the browser's questions about
// its window and frame and declines everything else.
#include "ui/html_view_win32.h"

// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "fs/disk_file.h"
#include "fs/installer_settings.h"
#include "ui/dialogs_win32.h"
#include "ui/html_text.h"

namespace zoq {

// Gives the browser object all four interfaces from one object. HtmlView::site holds the first
// reference, which is why refCount starts at 1. The object lives in malloc'ed memory built with
// placement new in createBrowser, so the last Release runs the destructor and calls free itself.
class BrowserSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
 public:
  explicit BrowserSite(HWND viewWindow) : window(viewWindow) { SetRectEmpty(&rect); }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    // IUnknown and IOleClientSite return the same pointer, which keeps the COM identity rule.
    // Every successful query adds a reference that the browser must release.
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
      *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite))
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame))
      *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IDispatch))
      *out = static_cast<IDispatch*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refCount; }
  // The count is copied to a local first because the members are gone after free. browserObject is
  // normally released and set to null by releaseBrowser before this point.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG count = --refCount;
    if (count == 0) {
      if (browserObject != nullptr) browserObject->Release();
      this->~BrowserSite();
      free(this);
    }
    return count;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  // There is no container, so the browser gets no IOleContainer.
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (of the site and of the frame)
  STDMETHODIMP GetWindow(HWND* out) override {
    *out = window;
    // The handle is written even when the window is gone; S_FALSE then tells the caller so.
    return IsWindow(window) ? S_OK : S_FALSE;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // The frame handed out is this object, and the AddRef pays for the reference the caller
  // receives. A null document window means there is no separate document level. Both the position
  // and the clip are the whole client area of the view window.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    *document = nullptr;
    RECT client;
    GetClientRect(window, &client);
    SetRect(position, 0, 0, client.right - client.left, client.bottom - client.top);
    *clip = *position;
    info->cb = 20;
    info->fMDIApp = FALSE;
    // The view window also serves as the frame window.
    info->hwndFrame = window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }

  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // No name is known, so every entry is set to DISPID_UNKNOWN.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; i++) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // No dispatch member is served, so every Invoke is refused.
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // IOleInPlaceSite and IOleInPlaceFrame both reach IOleWindow's slots through
  // the one GetWindow above; the IUnknown slots of every base go to the methods
  // of the primary interface.
  ULONG refCount = 1;
  HWND window;
  // Released either by releaseBrowser, which sets it to null, or by the last Release.
  IUnknown* browserObject = nullptr;  // owned
  // The in-place rectangle: the client area at creation, later the size from WM_SIZE.
  RECT rect;
};

namespace {

// Registered in every showText call; after the first time the registration fails and the existing
// class is used.
constexpr char ViewClassName[] = "ZoqHtmlClassName";
// The longest time loadText waits for the browser to produce a document.
constexpr DWORD DocumentWaitMs = 10000;

// UTF-8 documents, unless the system is Windows 9x older than build 1998.
bool useUtf8() {
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof(version);
  // When the version cannot be read, the document is written as UTF-8.
  if (!GetVersionExA(&version)) return true;
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(version.dwBuildNumber) < 1998);
}

// Sets the pointer to null after releasing it, so a second call does nothing.
template <class T>
void releaseInterface(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

// destroyWindow comes first because WM_DESTROY releases the browser objects, and that has to
// happen while OLE is still initialised.
HtmlView::~HtmlView() {
  destroyWindow();
  if (oleInitialised) OleUninitialize();
}

// DestroyWindow sends WM_DESTROY before it returns, so the browser and the site are released by
// the time window is set to null.
void HtmlView::destroyWindow() {
  if (window != nullptr) {
    DestroyWindow(window);
    window = nullptr;
  }
}

// text is set before the window is created because WM_CREATE creates the browser and loads the
// text during CreateWindowExA. When that returns, loaded tells whether the browser took the
// document. text is set back to null at the end because the caller owns it.
void HtmlView::showText(HINSTANCE instanceHandle, HWND control, const char* shownText) {
  if (!oleInitialised) {
    OleInitialize(nullptr);
    InitCommonControls();
    oleInitialised = true;
  }
  loaded = false;
  ShowWindow(control, SW_HIDE);

  instance = instanceHandle;
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof(windowClass));
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = ViewClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when registered before

  text = shownText;
  HWND parent = GetParent(control);
  RECT r;
  GetWindowRect(control, &r);
  // Turns the control's screen rectangle into the parent's client coordinates. The view covers the
  // control but is one pixel narrower on the left and on the right.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  // Destroying any earlier view window first also releases its browser and site.
  destroyWindow();
  window = CreateWindowExA(0, ViewClassName, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                           r.bottom - r.top, parent, nullptr, instance, this);
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }

  // Fallback when loading failed: the control shows the plain rendering of the page. Example:
  // "a\r\n\r\nb" becomes a page holding "a<br>b", which htmlToText renders as "a\r\nb"; a single
  // "a\r\nb" ends up as "a b", because the page counts as HTML after conversion.
  if (!loaded) {
    destroyWindow();
    ShowWindow(control, SW_SHOW);
    const size_t length = strlen(shownText);
    // htmlBufferSize bytes, because textToHtml grows the copy in place.
    char* buffer = static_cast<char*>(malloc(htmlBufferSize(length)));
    if (buffer != nullptr) {
      memcpy(buffer, shownText, length + 1);
      if (!isHtml(shownText)) textToHtml(buffer);
      if (char* plain = htmlToText(buffer)) {
        SetWindowTextA(control, plain);
        free(plain);
      }
      free(buffer);
    }
  }
  text = nullptr;
}

// The view pointer comes from GWLP_USERDATA, which is stored at WM_NCCREATE, so messages that
// arrive before that find no view. Every message also goes on to DefWindowProcA.
LRESULT CALLBACK HtmlView::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      view = static_cast<HtmlView*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
      break;
    case WM_CREATE:
      if (view != nullptr) view->createBrowser(window);
      break;
    case WM_DESTROY:
      if (view != nullptr) view->releaseBrowser();
      break;
    case WM_SIZE:
      if (view != nullptr && view->site != nullptr) {
        BrowserSite* site = view->site;
        // The low word of lParam is the new width and the high word the height; the same rectangle
        // is passed as both position and clip.
        SetRect(&site->rect, 0, 0, LOWORD(lParam), HIWORD(lParam));
        IOleInPlaceObject* inPlace = nullptr;
        if (site->browserObject != nullptr &&
            SUCCEEDED(site->browserObject->QueryInterface(IID_IOleInPlaceObject,
                                                          reinterpret_cast<void**>(&inPlace)))) {
          inPlace->SetObjectRects(&site->rect, &site->rect);
          inPlace->Release();
        }
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlView::createBrowser(HWND viewWindow) {
  // NT 3 and 4 have no usable browser control.
  const int nt = ntVersion();
  // A zero from ntVersion does not stop creation; only a nonzero value below 5 does.
  if (nt != 0 && nt < 5) return;
  void* memory = malloc(sizeof(BrowserSite));
  if (memory == nullptr) return;
  // site is set before any step that can fail, so an early return still leaves it for
  // releaseBrowser on WM_DESTROY. browser then stays null, loadText never runs, and showText falls
  // back.
  site = new (memory) BrowserSite(viewWindow);
  GetClientRect(viewWindow, &site->rect);

  CLSID clsid;
  // CLSIDFromString accepts a ProgID as well as a GUID string.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &clsid))) return;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&site->browserObject))))
    return;
  IOleObject* object = nullptr;
  if (FAILED(site->browserObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) return;
  // The client site is set before the verbs so that the browser can ask it for its window and
  // context during activation.
  object->SetClientSite(static_cast<IOleClientSite*>(site));
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(
          site->browserObject->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    persist->Release();
  }
  IOleClientSite* clientSite = static_cast<IOleClientSite*>(site);
  // The three verbs run in order: activate in place inside viewWindow, show, then UI-activate,
  // each at site->rect.
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, viewWindow, &site->rect);
  object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, viewWindow, &site->rect);
  object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, viewWindow, &site->rect);
  object->Release();

  if (FAILED(site->browserObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
    browser = nullptr;
    return;
  }
  browser->put_Offline(VARIANT_BOOL(1));
  // Runs while WM_CREATE is still being handled, so showText sees the outcome.
  loadText();
}

// Navigating to about:blank makes the browser create a document object. The page is then built in
// a global memory block for CreateStreamOnHGlobal and loaded through that document's
// IPersistStreamInit. loaded is set only when the load succeeds.
void HtmlView::loadText() {
  if (browser == nullptr || text == nullptr) return;
  VARIANT empty;
  VariantInit(&empty);
  BSTR blank = SysAllocString(L"about:blank");
  browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  const size_t blockSize = htmlBufferSize(strlen(text));
  // GPTR is fixed and zeroed memory, so the handle can be used directly as the pointer to the
  // bytes.
  HGLOBAL block = GlobalAlloc(GPTR, blockSize);
  if (block == nullptr) return;
  char* bytes = static_cast<char*>(block);
  const bool utf8 = useUtf8();
  char* document = static_cast<char*>(malloc(blockSize));
  wchar_t* wide = static_cast<wchar_t*>(malloc(blockSize * sizeof(wchar_t)));
  if (document == nullptr || wide == nullptr) {
    free(document);
    free(wide);
    GlobalFree(block);
    return;
  }
  int charsetPos = -1;
  buildHtmlDocument(text, utf8, document, &charsetPos);
  bool converted = false;
  if (utf8) {
    // The text goes from the ANSI code page to UTF-16 and then to UTF-8, behind a three-byte byte
    // order mark. Because units counts the terminator (the length given is -1), the UTF-8 text
    // keeps its zero byte.
    const int units = MultiByteToWideChar(CP_ACP, 0, document, -1, wide, int(blockSize));
    if (units > 0 &&
        WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes + 3, int(blockSize) - 3, nullptr, nullptr) > 0) {
      bytes[0] = char(0xEF);
      bytes[1] = char(0xBB);
      bytes[2] = char(0xBF);
      converted = true;
    }
  }
  if (!converted) {
    // An ANSI document must not claim to be UTF-8: the spoilt charset name is ignored.
    lstrcpynA(bytes, document, int(blockSize));
    // charsetPos points at the 'u' of the charset name, so "utf-8" becomes "_tf-8".
    if (utf8 && charsetPos >= 0) bytes[charsetPos] = '_';
  }
  free(document);
  free(wide);

  IStream* stream = nullptr;
  // With TRUE, the stream frees the block on its final release; only when creating the stream
  // fails is the block freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  IDispatch* documentDispatch = nullptr;
  const DWORD start = GetTickCount();
  // The loop ends when get_Document fails, returns a document, or the wait runs out.
  // pumpOneMessage lets the navigation move on between tries.
  while (SUCCEEDED(browser->get_Document(&documentDispatch)) && documentDispatch == nullptr) {
    if (GetTickCount() - start > DocumentWaitMs) break;
    pumpOneMessage();
  }
  if (documentDispatch != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(
            documentDispatch->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    documentDispatch->Release();
  }
  // Releasing the stream also frees the global block.
  stream->Release();
}

// Runs on WM_DESTROY. The browser interface is released first. The object is then closed without
// saving, its client site is detached, and it is deactivated, before its IUnknown is released and
// set to null so that the site's own Release skips it. The site's memory goes once every reference
// handed to the browser has been returned.
void HtmlView::releaseBrowser() {
  releaseInterface(browser);
  if (site == nullptr) return;
  if (site->browserObject != nullptr) {
    IOleObject* object = nullptr;
    if (SUCCEEDED(site->browserObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(
            site->browserObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    releaseInterface(site->browserObject);
  }
  site->Release();
  site = nullptr;
}

}  // namespace zoq
