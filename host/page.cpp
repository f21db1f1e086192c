#include "host/page.h"

#include "host/hresult_text.h"
#include "platform/com/com_object.h"

namespace host {

// The container's side of one sited control; it has nothing to refuse.
class ClientSite final
    : public platform::ComObject<platform::Implements<IOleClientSite, IID_IOleClientSite>> {
 public:
  static platform::ComPtr<ClientSite> Create() {
    return platform::ComPtr<ClientSite>::Adopt(new ClientSite());
  }
  HRESULT ShowObject() override { return S_OK; }

 private:
  ClientSite() = default;
  ~ClientSite() override = default;
};

namespace {

constexpr char kPageClass[] = "VelmoraHostPage";

}  // namespace

// Also runs when Site gives up halfway, so object_ may still be null here. The control is closed
// before its site is taken away.
SitedControl::~SitedControl() {
  if (object_) {
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
  }
}

HWND SitedControl::hwnd() const {
  HWND hwnd = nullptr;
  if (inPlace_) inPlace_->GetWindow(&hwnd);
  return hwnd;
}

void SitedControl::Move(const RECT& rect) {
  if (inPlace_) inPlace_->SetObjectRects(&rect, &rect);
}

LRESULT CALLBACK Page::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    if (auto* page = reinterpret_cast<Page*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
      page->closeAsked_ = true;
    return 0;  // the command ends and takes the window down itself
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

Page::Page(int width, int height, const char* title) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Page::Proc;
    wc.lpszClassName = kPageClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  hwnd_ = CreateWindowA(kPageClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                        nullptr, nullptr, nullptr, nullptr);
  if (hwnd_ != nullptr) SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Page::Resize(int width, int height) {
  if (hwnd_ != nullptr)
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

Page::~Page() {
  // The controls go first, while the window they were activated in still exists. IsWindow covers a
  // window that was already destroyed.
  controls_.clear();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

SitedControl* Page::Site(const platform::ComPtr<IUnknown>& control, const RECT& rect,
                         const Console& console) {
  if (hwnd_ == nullptr) {
    console.Say("the page window could not be created");
    return nullptr;
  }
  std::unique_ptr<SitedControl> sited(new SitedControl());
  HRESULT hr = control.As(IID_IOleObject, &sited->object_);
  if (hr == S_OK) hr = control.As(IID_IOleInPlaceObject, &sited->inPlace_);
  if (hr == S_OK) hr = control.As(IID_IDispatch, &sited->dispatch_);
  if (hr == S_OK) {
    sited->site_ = ClientSite::Create();
    hr = sited->object_->SetClientSite(sited->site_.Get());
  }
  if (hr == S_OK) {
    hr = sited->object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, sited->site_.Get(), 0, hwnd_,
                                &rect);
  }
  // Anything but S_OK counts as a refusal, S_FALSE included. Returning drops sited, whose
  // destructor closes the control if it got that far.
  if (hr != S_OK) {
    console.Say("the control could not be placed on the page: 0x%08X %s", static_cast<unsigned>(hr),
                HresultText(hr).c_str());
    return nullptr;
  }
  // Each control is held by unique_ptr, so the pointer returned stays good when the vector grows.
  controls_.push_back(std::move(sited));
  return controls_.back().get();
}

}  // namespace host
