// The stamp a list keeps of an item's parse tells a parse made anew from the one stamped, even where the
// new parse's first piece lands at the address the stamped one's was freed from and the pieces are as
// many: the pieces' class tells them apart.
#include "gui/GuiManagerFixture.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/RichItemText.h"

#include <CEGUI/RenderedString.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/widgets/ListboxTextItem.h>

#include <memory>

namespace {

using namespace CEGUI;

// A piece with no members of its own: the size of the mark the client puts first in the library's
// parses, so that the allocator hands it the mark's place once the mark is freed.
class BarePiece final : public RenderedStringComponent {
public:
    void draw(const Window*, GeometryBuffer&, const Vector2f&, const ColourRect*, const Rectf*, float,
              float) const override {}
    Sizef getPixelSize(const Window*) const override { return Sizef(0.0f, 0.0f); }
    bool canSplit() const override { return false; }
    RenderedStringComponent* split(const Window*, float, bool) override { return clone(); }
    RenderedStringComponent* clone() const override { return new BarePiece(*this); }
    size_t getSpaceCount() const override { return 0; }
    void setSelection(const Window*, float, float) override {}
};

// A text item whose parse the test rewrites in place.
class RewrittenItem : public ListboxTextItem {
public:
    using ListboxTextItem::ListboxTextItem;
    RenderedString& Parse() { return d_renderedString; }
};

TEST_F(GuiManagerTest, AnItemParsedAnewAtTheStampedAddressDiffersFromTheStamp) {
    // Text parsing off: the library's own parse, which the client marks before it stamps it.
    auto item = std::make_unique<RewrittenItem>(GuiStr("iii"));
    item->setTextParsingEnabled(false);
    const ItemParseStamp stamped = TakeStamp(item.get());
    ASSERT_TRUE(stamped.valid);
    ASSERT_EQ(stamped.count, 2u) << "the mark and the text";
    // The parse made anew as the library would, its pieces freed first: a first piece of another class
    // at the freed mark's place, and as many pieces.
    RenderedString& parse = item->Parse();
    parse.clearComponents();
    if (parse.getLineCount() == 0)
        parse.appendLineBreak();  // the line the pieces go on
    parse.appendComponent(BarePiece());
    parse.appendComponent(RenderedStringTextComponent(GuiStr("iii")));
    const ItemParseStamp now = StampOf(item.get());
    if (now.first != stamped.first)
        GTEST_SKIP() << "this allocator does not hand out a freed place again at once";
    ASSERT_EQ(now.count, stamped.count);
    ASSERT_EQ(now.valid, stamped.valid);
    EXPECT_NE(now, stamped);
}

}  // namespace
