#pragma once
// CEGUI properties whose values live in one of the client's records kept beside each window (the
// window records of WindowAdditionState.h, the widget records of
// widgets/additions/WidgetAdditionParts.h): reading a window without a record gives the property's
// default, writing one makes the record.
#include <CEGUI/ImageManager.h>
#include <CEGUI/Property.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TypedProperty.h>
#include <CEGUI/Window.h>

namespace CEGUI {

// `Find` gives a window's record or null; `Make` gives its record, made when missing.
template <typename Ext, const Ext* (*Find)(const Window*), Ext& (*Make)(Window*)>
class AdditionProperty : public Property {
public:
    typedef String (*Getter)(const Ext&);
    typedef void (*Setter)(Window*, Ext&, const String&);
    AdditionProperty(const String& name, const String& help, const String& defaultValue, const String& type,
                     const String& origin, Getter get, Setter set)
        : Property(name, help, defaultValue, true, type, origin), d_get(get), d_set(set) {}
    // A property every window has.
    AdditionProperty(const String& name, const String& help, const String& defaultValue, const String& type, Getter get,
                     Setter set)
        : AdditionProperty(name, help, defaultValue, type, "Window", get, set) {}

    String get(const PropertyReceiver* receiver) const override {
        const Ext* ext = Find(static_cast<const Window*>(receiver));
        return ext ? d_get(*ext) : d_default;
    }
    void set(PropertyReceiver* receiver, const String& value) override {
        Window* window = static_cast<Window*>(receiver);
        d_set(window, Make(window), value);
    }
    Property* clone() const override { return new AdditionProperty(*this); }

private:
    Getter d_get;
    Setter d_set;
};

// An image property kept as the image's name, the way AdditionProperty keeps its value. A look
// drawing it (an ImageProperty naming it) gets the image the name gives now, or none while the name
// gives none, without the library's lookup of an unknown name.
template <typename Ext, const Ext* (*Find)(const Window*), Ext& (*Make)(Window*)>
class AdditionImageProperty : public TypedProperty<Image*> {
public:
    typedef String (*Getter)(const Ext&);
    typedef void (*Setter)(Window*, Ext&, const String&);
    AdditionImageProperty(const String& name, const String& help, const String& origin, Getter get, Setter set)
        : TypedProperty<Image*>(name, help, origin, nullptr), d_get(get), d_set(set) {}

    String get(const PropertyReceiver* receiver) const override {
        const Ext* ext = Find(static_cast<const Window*>(receiver));
        return ext ? d_get(*ext) : d_default;
    }
    void set(PropertyReceiver* receiver, const String& value) override {
        Window* window = static_cast<Window*>(receiver);
        d_set(window, Make(window), value);
    }
    Property* clone() const override { return new AdditionImageProperty(*this); }

protected:
    const Image* getNative_impl(const PropertyReceiver* receiver) const override {
        const String name = get(receiver);
        ImageManager& images = ImageManager::getSingleton();
        return !name.empty() && images.isDefined(name) ? &images.get(name) : nullptr;
    }
    void setNative_impl(PropertyReceiver* receiver, const Image* const image) override {
        set(receiver, image ? image->getName() : String());
    }

private:
    Getter d_get;
    Setter d_set;
};

// The text forms of the values these properties hold.
namespace addition_text {
inline String Bool(bool v) {
    return PropertyHelper<bool>::toString(v);
}
inline bool ToBool(const String& s) {
    return PropertyHelper<bool>::fromString(s);
}
inline String Int(int v) {
    return PropertyHelper<int>::toString(v);
}
inline int ToInt(const String& s) {
    return PropertyHelper<int>::fromString(s);
}
inline String Float(float v) {
    return PropertyHelper<float>::toString(v);
}
inline float ToFloat(const String& s) {
    return PropertyHelper<float>::fromString(s);
}
}  // namespace addition_text

}  // namespace CEGUI
