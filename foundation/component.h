// What the translation catalogue sees of a window and its controls: a named, tagged tree of
// components with their text properties. Every form and control of the suite is a TComponent.
#pragma once
#include <string>
#include <vector>

namespace pv {

enum class ComponentClass {
    Other,
    Form,
    HtmlLabel,      // THTMLabel: HTML text lines
    SmoothLabel,    // TAdvSmoothLabel: caption text
    TabSet,         // TAdvOfficeTabSet: tab captions
    TreeList,       // TVirtualDrawTree: column captions
    ListView,       // TListView: column captions
    Button,
    UnicodeButton,  // TBrioUnicodeSTButton
    GlowButton,     // TAdvGlowButton
    CheckBox,
    RadioButton,
    Label,
    Edit,
    Panel,
};

class TComponent {
public:
    TComponent(std::wstring name, ComponentClass cls, int tag = 0) : Name(std::move(name)), Class(cls), Tag(tag) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::wstring Name;
    ComponentClass Class;
    int Tag = 0;  // non-zero: the component's texts are translatable

    // The class name as the window's design names it (e.g. "TBrioButton").
    virtual std::wstring ClassName() const;

    // Text properties. A component has at most one of HTML text and caption; lists and tab sets
    // have item captions instead.
    virtual bool HasHtmlText() const { return false; }
    virtual std::wstring HtmlText() const { return {}; }
    virtual void SetHtmlText(const std::wstring&) {}
    virtual bool HasCaption() const { return false; }
    virtual std::wstring Caption() const { return {}; }
    virtual void SetCaption(const std::wstring&) {}
    virtual std::vector<std::wstring> ItemCaptions() const { return {}; }
    virtual void SetItemCaption(size_t, const std::wstring&) {}
    // Called after a translated text was set (buttons that paint themselves repaint).
    virtual void TextChanged() {}
    // For lists: the header font the translation asks for.
    virtual void SetHeaderFontName(const std::wstring&) {}

    // Sizing properties used for the translators' width limits.
    virtual int Width() const { return 0; }
    virtual bool HasAutoSize() const { return false; }
    virtual bool AutoSize() const { return false; }
    virtual bool HasCaptionMaxWidth() const { return false; }
    virtual int CaptionMaxWidth() const { return 0; }

    // Components this one owns, in ownership order.
    const std::vector<TComponent*>& Owned() const { return owned_; }
    void Own(TComponent* child) { owned_.push_back(child); }
    // Depth-first search by name (case-insensitive); nullptr when absent.
    TComponent* FindComponent(const std::wstring& name);

private:
    std::vector<TComponent*> owned_;
};

}  // namespace pv
