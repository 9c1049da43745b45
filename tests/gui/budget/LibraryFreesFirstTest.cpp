// A refused block where the GUI library frees what an object holds before it allocates the replacement (a
// look's dimension as a look file is read, a string's UTF-8 copy, the clipboard's buffer as it is set and as
// it is read from the system's, a font's table of pages): thrown there, the refusal would leave the object holding freed memory, which its destructor frees
// again. There the block is counted past the bound, the refusal noted for the script's call.
#include "gui/budget/LibraryFreesFirst.h"
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "heap/CountedHeap.h"
#include "support/OwnProcess.h"

#include <CEGUI/Animation.h>
#include <CEGUI/AnimationInstance.h>
#include <CEGUI/AnimationManager.h>
#include <CEGUI/Clipboard.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/RenderedString.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/falagard/Dimensions.h>
#include <CEGUI/widgets/TabControl.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <set>
#include <string>

namespace {

using namespace CEGUI;

TEST(LibraryFreesFirst, EveryFunctionIsFoundInTheLoadedLibrary) {
    size_t count = 0;
    const gui::LibraryFunctionThatFreesFirst* functions = gui::LibraryFunctionsThatFreeFirst(&count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(functions[i].start, 0u) << functions[i].name;
        EXPECT_GT(functions[i].size, 0u) << functions[i].name;
    }
}

// Reaches a font's table of loaded pages, which the library resizes as a font is set up.
struct FontPages : Font {
    using Font::setMaxCodepoint;
};

// The system's clipboard holding `text`: what the library's clipboard copies in as it is read. It allocates
// nothing as it is asked, so the first counted block of a read is the clipboard's own.
class SystemClipboardHolding : public NativeClipboardProvider {
public:
    explicit SystemClipboardHolding(const std::string& text) : d_text(text) {}
    void sendToClipboard(const String&, void*, size_t) override {}
    void retrieveFromClipboard(String& mimeType, void*& buffer, size_t& size) override {
        mimeType = "text/plain";
        buffer = &d_text[0];
        size = d_text.size();
    }

private:
    std::string d_text;
};

class LibraryFreesFirstTest : public TaharezSheetTest {
protected:
    void TearDown() override {
        gui::RefuseCountedGuiBlock(0);
        TaharezSheetTest::TearDown();
    }
};

// The call `change` made in counted work with its first counted block refused by the test mode. Whether it
// threw; the refusal must have landed in it either way.
bool ThrowsRefused(const std::function<void()>& change) {
    const unsigned long refusals = gui::GuiMemoryRefusals();
    bool threw = false;
    {
        const gui::CountedGuiWork counted;
        gui::RefuseCountedGuiBlock(1);
        try {
            change();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        gui::RefuseCountedGuiBlock(0);
    }
    EXPECT_FALSE(heap::RefusalPending());
    EXPECT_GT(gui::GuiMemoryRefusals(), refusals);
    return threw;
}

// Each function with its block refused after the object it changes already holds what it frees: nothing is
// thrown, the refusal noted, and the object reads what it was given and is destroyed whole. An object whose
// call threw is left undestroyed (it would free its freed memory again), so that the test fails and not the
// process.
TEST_F(LibraryFreesFirstTest, ABlockRefusedAfterTheLibraryFreedIsCountedAndNoted) {
    const String longer(200, 'x');
    const struct {
        const char* name;
        std::function<bool()> run;  // true when the object reads what it was given (false when the call threw)
    } cases[] = {
        {"a string's UTF-8 copy made again, longer",
         [&] {
             auto* text = new String(40, 'a');
             text->c_str();
             *text = longer;
             if (ThrowsRefused([&] { text->c_str(); }))
                 return false;
             const bool reads = std::string(text->c_str()) == std::string(200, 'x');
             delete text;
             return reads;
         }},
        {"a dimension given another base",
         [&] {
             auto* dimension = new Dimension(AbsoluteDim(4.0f), DT_WIDTH);
             const ImageDim image(longer, DT_WIDTH);
             if (ThrowsRefused([&] { dimension->setBaseDimension(image); }))
                 return false;
             const auto* base = dynamic_cast<const ImageDim*>(&dimension->getBaseDimension());
             const bool reads = base && base->getSourceImage() == longer;
             delete dimension;
             return reads;
         }},
        {"a dimension assigned another",
         [&] {
             auto* dimension = new Dimension(AbsoluteDim(4.0f), DT_WIDTH);
             const Dimension other(FontDim("", longer, "", FMT_LINE_SPACING), DT_HEIGHT);
             if (ThrowsRefused([&] { *dimension = other; }))
                 return false;
             const auto* font = dynamic_cast<const FontDim*>(&dimension->getBaseDimension());
             const bool reads = font && font->getFont() == longer && dimension->getDimensionType() == DT_HEIGHT;
             delete dimension;
             return reads;
         }},
        {"an operator's operands given anew",
         [&] {
             const AbsoluteDim four(4.0f), six(6.0f);
             auto* sum = new OperatorDim(DOP_ADD);
             sum->setLeftOperand(&four);
             sum->setRightOperand(&four);
             if (ThrowsRefused([&] { sum->setLeftOperand(&six); }) ||
                 ThrowsRefused([&] { sum->setRightOperand(&six); }))
                 return false;
             const auto* left = dynamic_cast<const AbsoluteDim*>(sum->getLeftOperand());
             const auto* right = dynamic_cast<const AbsoluteDim*>(sum->getRightOperand());
             const bool reads = left && right && left->getBaseValue() == 6.0f && right->getBaseValue() == 6.0f;
             delete sum;
             return reads;
         }},
        {"the clipboard given a longer text",
         [&] {
             auto* clipboard = new Clipboard();
             clipboard->setText("ab");
             if (ThrowsRefused([&] { clipboard->setText(longer); }))
                 return false;
             const bool reads = clipboard->getText() == longer;
             delete clipboard;
             return reads;
         }},
        {"the clipboard read from the system's, which holds a longer text",
         [&] {
             SystemClipboardHolding system(std::string(longer.c_str()));
             auto* clipboard = new Clipboard();
             clipboard->setText("ab");
             clipboard->setNativeProvider(&system);
             String read;
             if (ThrowsRefused([&] { read = clipboard->getText(); }))
                 return false;
             const bool reads = read == longer;
             delete clipboard;
             return reads;
         }},
        {"a rendered string assigned another of more components",
         [&] {
             auto* text = new RenderedString();
             text->appendComponent(RenderedStringTextComponent("a"));
             RenderedString other;
             for (const char* part : {"b", "c", "d"})
                 other.appendComponent(RenderedStringTextComponent(part));
             if (ThrowsRefused([&] { *text = other; }))
                 return false;
             const bool reads = text->getComponentCount() == 3 && text->getLineCount() == 1 &&
                                text->getPixelSize(nullptr, 0).d_width == other.getPixelSize(nullptr, 0).d_width;
             delete text;
             return reads;
         }},
        {"a font's table of pages made for more code points",
         [&] {
             Font& font = FontManager::getSingleton().createFromFile("DejaVuSans-10.font");
             if (ThrowsRefused([&] { (font.*(&FontPages::setMaxCodepoint))(0x10FFFF); }))
                 return false;
             const bool reads = font.getTextExtent("wide") > 0.0f;
             FontManager::getSingleton().destroy(font);
             return reads;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.run());
    }
}

// A look of every kind of dimension, areas of every holder (a named area, an imagery component, a child) and
// dimensions in operators, read by a script with each of its counted blocks refused in turn: each read ends
// as the script's error or whole, never with a dimension holding a freed value (the handler's end would free
// it again), and the same look is read whole afterwards.
TEST_F(LibraryFreesFirstTest, ALookReadWithAnyBlockRefusedEndsAsTheScriptsError) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    ASSERT_EQ(Run(kLuaTry), "");
    const std::string look = R"(
      look = [[<Falagard version="7"><WidgetLook name="Test/Dims">
        <PropertyDefinition name="Pad" initialValue="2" redrawOnWrite="true"/>
        <NamedArea name="Inner"><Area>
          <Dim type="LeftEdge"><AbsoluteDim value="1"/></Dim>
          <Dim type="TopEdge"><UnifiedDim scale="0.1" offset="2" type="TopEdge"/></Dim>
          <Dim type="Width"><OperatorDim op="Subtract"><UnifiedDim scale="1" type="Width"/>
            <ImageDim name="TaharezLook/ButtonLeftNormal" dimension="Width"/></OperatorDim></Dim>
          <Dim type="Height"><OperatorDim op="Add"><FontDim type="LineSpacing" padding="2"/>
            <OperatorDim op="Multiply"><PropertyDim name="Pad" type="Height"/><AbsoluteDim value="2"/></OperatorDim>
          </OperatorDim></Dim>
        </Area></NamedArea>
        <Child type="DefaultWindow" nameSuffix="__auto_inner__"><Area>
          <Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
          <Dim type="Width"><UnifiedDim scale="0.5" type="Width"/></Dim>
          <Dim type="Height"><ImagePropertyDim name="Image" dimension="Height"/></Dim>
        </Area></Child>
        <ImagerySection name="main"><ImageryComponent><Area>
          <Dim type="LeftEdge"><WidgetDim widget="__auto_inner__" dimension="RightEdge"/></Dim>
          <Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
          <Dim type="RightEdge"><UnifiedDim scale="1" type="RightEdge"/></Dim>
          <Dim type="BottomEdge"><UnifiedDim scale="1" type="BottomEdge"/></Dim>
        </Area><Image name="TaharezLook/ButtonLeftNormal"/></ImageryComponent></ImagerySection>
        <StateImagery name="Enabled"><Layer><Section section="main"/></Layer></StateImagery>
      </WidgetLook></Falagard>]]
      looks = CEGUI.WidgetLookManager:getSingleton()
      function read()
        result = try(function() looks:parseLookNFeelSpecificationFromString(look) end)
        if looks:isWidgetLookAvailable('Test/Dims') then looks:eraseWidgetLook('Test/Dims') end
      end
    )";
    ASSERT_EQ(Run(look), "");
    const unsigned long first = gui::CountedGuiBlocks();
    ASSERT_EQ(Run("read()"), "");
    ASSERT_EQ(Global("result"), "ok");
    const unsigned long made = gui::CountedGuiBlocks() - first;
    ASSERT_GT(made, 100u);
    unsigned long refusedInCalls = 0;
    for (unsigned long n = 1; n <= made; ++n) {
        SCOPED_TRACE(n);
        gui::RefuseCountedGuiBlock(n);
        ASSERT_EQ(Run("read()"), "");
        const bool landed = !heap::RefusalPending();
        gui::RefuseCountedGuiBlock(0);
        const std::string result = Global("result");
        if (landed && result != "ok") {
            ++refusedInCalls;
            EXPECT_NE(result.find("is refused: the GUI's memory for scripts holds"), std::string::npos) << result;
        }
        if (HasFailure())
            break;
    }
    EXPECT_GT(refusedInCalls, made / 2);
    ASSERT_EQ(Run("read()"), "");
    EXPECT_EQ(Global("result"), "ok");
}

// A tab added with each of its counted blocks refused in turn, then taken out of its control, which goes; then
// the page's text changes and the page goes. Refused after the page was subscribed to (the library's watch
// of its text, the client's of its destruction), a watch was left on the page, which then called the control
// after it was freed. Freed memory is filled while it runs, so that such a call fails here too.
TEST_F(LibraryFreesFirstTest, ATabAddedWithAnyBlockRefusedLeavesNoWatchOnThePage) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
      wm = CEGUI.WindowManager:getSingleton()
      root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
      function make()
        tabs = tolua.cast(root:createChild('TaharezLook/TabControl'), 'CEGUI::TabControl')
        page = wm:createWindow('DefaultWindow', 'page') page:setText('page')
      end
      function add() result = try(function() tabs:addTab(page) end) end
      function undo()
        if tabs:isChild(page:getName()) or page:getParent() then root:addChild(page) end
        wm:destroyWindow(tabs) wm:cleanDeadPool()
        page:setText('renamed') wm:destroyWindow(page) wm:cleanDeadPool()
      end
    )"),
              "");
    ASSERT_EQ(Run("make()"), "");
    const unsigned long first = gui::CountedGuiBlocks();
    ASSERT_EQ(Run("add()"), "");
    ASSERT_EQ(Global("result"), "ok");
    const unsigned long made = gui::CountedGuiBlocks() - first;
    ASSERT_EQ(Run("undo()"), "");
    ASSERT_GT(made, 10u);
    mallopt(M_PERTURB, 0xA5);
    for (unsigned long n = 1; n <= made; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(Run("make()"), "");
        gui::RefuseCountedGuiBlock(n);
        ASSERT_EQ(Run("add()"), "");
        gui::RefuseCountedGuiBlock(0);
        ASSERT_EQ(Run("undo()"), "");
    }
    mallopt(M_PERTURB, 0);
}

// Windows that make a window of their own as they are constructed (a scrollable pane's container, an item list's),
// made with each of their counted blocks refused in turn. Refused after the container was made, the constructor
// (the library's, or the client's after it) threw and the window's memory was freed, while the container stayed
// listed naming it as its parent: the GUI's end read the freed window through it. Refused later, before the
// manager listed the window, it was left unfreed and unlisted with its container listed below it. Freed memory
// is filled while it runs, so that each listed window's path through its parents reads no freed window, and
// every listed window's parent is listed.
TEST_F(LibraryFreesFirstTest, AWindowMakingItsOwnContainerWithAnyBlockRefusedLeavesNoneNamingAFreedParent) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run("wm = CEGUI.WindowManager:getSingleton() "
                  "root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"),
              "");
    // Every window but the root, hung below it or not (a refusal may leave one made and not hung).
    const auto undo = [this] {
        WindowManager& windows = WindowManager::getSingleton();
        std::vector<Window*> made;
        for (WindowManager::WindowIterator it = windows.getIterator(); !it.isAtEnd(); ++it)
            if (it.getCurrentValue() != root &&
                (!it.getCurrentValue()->getParent() || it.getCurrentValue()->getParent() == root))
                made.push_back(it.getCurrentValue());
        for (Window* window : made)
            windows.destroyWindow(window);
        windows.cleanDeadPool();
    };
    const auto readPaths = [] {
        WindowManager& windows = WindowManager::getSingleton();
        size_t length = 0;
        for (WindowManager::WindowIterator it = windows.getIterator(); !it.isAtEnd(); ++it)
            length += it.getCurrentValue()->getNamePath().length();
        return length;
    };
    mallopt(M_PERTURB, 0xA5);
    for (const char* kind : {"TaharezLook/ScrollablePane", "TaharezLook/ItemListbox"}) {
        SCOPED_TRACE(kind);
        const std::string make = std::string("result = try(function() root:createChild('") + kind + "') end)";
        ASSERT_EQ(Run(make), "");
        undo();
        const unsigned long first = gui::CountedGuiBlocks();
        ASSERT_EQ(Run(make), "");
        ASSERT_EQ(Global("result"), "ok");
        const unsigned long made = gui::CountedGuiBlocks() - first;
        undo();
        ASSERT_GT(made, 10u);
        for (unsigned long n = 1; n <= made; ++n) {
            SCOPED_TRACE(n);
            gui::RefuseCountedGuiBlock(n);
            ASSERT_EQ(Run(make), "");
            gui::RefuseCountedGuiBlock(0);
            EXPECT_GT(readPaths(), 0u);
            // Compared by address alone: a window left unlisted is not read.
            std::set<const Window*> listed;
            for (WindowManager::WindowIterator it = WindowManager::getSingleton().getIterator(); !it.isAtEnd(); ++it)
                listed.insert(it.getCurrentValue());
            for (const Window* window : listed)
                EXPECT_TRUE(!window->getParent() || listed.count(window->getParent())) << window->getName();
            undo();
        }
    }
    mallopt(M_PERTURB, 0);
}

// An animation's automatic subscriptions made for an instance (its event sender set) with each of their counted
// blocks refused in turn. Refused as the instance was handed a connection made, the subscription stayed on the
// window, out of the instance's reach: its end left it, to call the freed instance. Here the instance lets go
// of its subscriptions and stays: the window's event must not start it.
TEST_F(LibraryFreesFirstTest, AnAnimationsSubscriptionMadeWithAnyBlockRefusedIsTheInstancesToLetGo) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    AnimationManager& animations = AnimationManager::getSingleton();
    Animation* animation = animations.createAnimation("Watching");
    animation->setDuration(1.0f);
    animation->defineAutoSubscription(Window::EventShown, "Start");
    Window* window = Windows().createWindow("DefaultWindow");
    root->addChild(window);
    // The blocks the subscription makes, with the `refused`th refused.
    const auto subscribe = [&](unsigned long refused) {
        AnimationInstance* instance = animations.instantiateAnimation(animation);
        unsigned long made = 0;
        {
            const gui::CountedGuiWork counted;
            const unsigned long first = gui::CountedGuiBlocks();
            gui::RefuseCountedGuiBlock(refused);
            try {
                instance->setEventSender(window);
            } catch (const std::bad_alloc&) {
            }
            gui::RefuseCountedGuiBlock(0);
            made = gui::CountedGuiBlocks() - first;
        }
        instance->unsubscribeAutoConnections();
        window->hide();
        window->show();
        EXPECT_FALSE(instance->isRunning()) << "a subscription was left on the window";
        animations.destroyAnimationInstance(instance);
        return made;
    };
    const unsigned long made = subscribe(0);
    ASSERT_GT(made, 2u);
    for (unsigned long n = 1; n <= made && !HasFailure(); ++n) {
        SCOPED_TRACE(n);
        subscribe(n);
    }
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
    animations.destroyAnimation(animation);
}

}  // namespace
