// The window framework: every form and control is a real window that carries its component
// name, tag and kind, reaches its C++ object through one trampoline, and never lets an
// exception out of its window procedure.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/component.h"
#include "foundation/handles.h"

namespace pv::ui {

// Window properties that tell other processes (the UI test driver) what a window is.
inline constexpr const wchar_t* kNameProp = L"PvComponentName";  // global atom of the component name
inline constexpr const wchar_t* kClassProp = L"PvComponentClass";  // global atom of the class name
// A registered message through which other processes ask a control for its contents; the
// answer comes back as WM_COPYDATA to the asking window (lParam), dwData = the query.
UINT QueryMessage();
enum class Query : WPARAM { Text = 1, Rows = 2, Checked = 3, ItemCaptions = 4 };

class TWinControl : public TComponent {
public:
    TWinControl(TWinControl* parent, std::wstring name, ComponentClass cls, int tag, int x, int y, int w, int h);
    ~TWinControl() override;

    HWND Handle() const { return hwnd_; }
    TWinControl* Parent() const { return parent_; }
    // Creates the window (and, for forms, every control created in it so far).
    bool CreateHandle();

    void SetBounds(int x, int y, int w, int h);
    int Left() const { return x_; }
    int Top() const { return y_; }
    int Width() const override { return w_; }
    int Height() const { return h_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool Visible() const { return visible_; }
    void SetVisible(bool on);
    void Invalidate();
    HFONT Font() const;
    void SetFont(HFONT font);  // not owned

    // Text properties shared by most controls.
    bool HasCaption() const override { return true; }
    std::wstring Caption() const override { return caption_; }
    void SetCaption(const std::wstring& text) override;

    // Creates a control owned by this one.
    template <typename T, typename... Args>
    T& Add(Args&&... args) {
        auto c = std::make_unique<T>(this, std::forward<Args>(args)...);
        T& ref = *c;
        Own(c.get());
        children_.push_back(std::move(c));
        if (hwnd_) ref.CreateHandle();
        return ref;
    }
    TWinControl* FindControl(const std::wstring& name);

    std::function<void(TWinControl&)> OnClick;
    // Paint on what the parent paints under the control instead of the plain face colour.
    bool ParentBackground = false;

    // A notification the standard control sent to its parent (WM_COMMAND code other than a click).
    virtual void Notify(WORD code) {}
    // Draws one item of an owner-drawn standard control.
    virtual void DrawItem(const DRAWITEMSTRUCT& dis) {}
    // Whether BN_CLICKED from this control counts as a click.
    virtual bool ReportsClicks() const { return true; }

protected:
    // The Win32 class to create; custom controls use the framework's own class.
    virtual const wchar_t* WindowClass() const { return L"PvControl"; }
    virtual DWORD Style() const { return WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0); }
    virtual DWORD ExStyle() const { return 0; }
    virtual HWND ParentHandle() const { return parent_ ? parent_->hwnd_ : nullptr; }
    virtual void AfterCreate() {}
    virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    virtual void Paint(HDC dc) {}
    // Fills rc with the control's background (the face, or the parent's painting under it).
    void PaintBackground(HDC dc, const RECT& rc);
    // Answers a driver query; false when the control has nothing for it.
    virtual bool AnswerQuery(Query q, std::wstring& answer);
    LRESULT Default(UINT msg, WPARAM wp, LPARAM lp);
    void Click();

    std::wstring caption_;
    bool mouseInside_ = false;

private:
    static LRESULT CALLBACK Trampoline(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    // One guarded entry for both: no exception leaves the window procedure.
    LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
    void Attach(HWND hwnd);
    void Detach();

    TWinControl* parent_;
    HWND hwnd_ = nullptr;
    bool subclassed_ = false;
    int x_, y_, w_, h_;
    bool enabled_ = true, visible_ = true;
    HFONT font_ = nullptr;
    ATOM nameAtom_ = 0, classAtom_ = 0;
    std::vector<std::unique_ptr<TWinControl>> children_;
};

// A top-level window (page or dialog) named after its form class.
class TForm : public TWinControl {
public:
    TForm(std::wstring formClass, std::wstring name, int width, int height);
    std::wstring ClassName() const override { return formClass_; }
    void Show();
    // Runs a modal loop until Close(); the owner is disabled meanwhile.
    int ShowModal(HWND owner);
    void Close(int result = 0);
    // Gives the window a client area of the given size, centred over owner (the screen when none).
    void CenterClientOver(HWND owner, int clientWidth, int clientHeight);
    std::function<void(TForm&)> OnClose;

protected:
    DWORD Style() const override { return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN; }
    HWND ParentHandle() const override { return owner_; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    std::wstring formClass_;
    HWND owner_ = nullptr;
    bool modal_ = false;
    int modalResult_ = 0;
    UniqueGdiObject defaultFont_;
};

// Runs work on the main thread: Post returns at once, Send waits until the work has run.
void InitMainThreadDispatch();
void PostToMainThread(std::function<void()> work);
void SendToMainThread(std::function<void()> work);

// The UI font (message font of the system, "Tahoma" 8 pt where the system gives none).
HFONT DefaultFont();

}  // namespace pv::ui
