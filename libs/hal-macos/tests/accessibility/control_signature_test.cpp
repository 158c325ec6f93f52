/*
 * Tests structural signatures, which are digests over the element's role, label and index among
 * like siblings, followed by its ancestors' role strings. They are checked against
 * signature_digest and against one fixed hex digest. describe_ax_element is tested for which text
 * it picks as an element's label, depending on the role.
 */
#include "accessibility/control_signature.hpp"

#include <gtest/gtest.h>

#include "ax_test_tree.hpp"

namespace zx::testing {
namespace {

class ControlSignatureTest : public AxTreeTest {};

// The digest of "AXButton|||OK#0>AXGroup|>AXWindow|" as sha256sum prints it.
constexpr std::string_view kFirstOkSignature =
    "6837d4f9f4440ac587485616d19574c3f94dcff5ed3774b9e877156f437696d5";

TEST_F(ControlSignatureTest, IdenticalSiblingsDifferByTheirIndex) {
  load(R"({"applications": [{"pid": 5, "children": [{"role": "AXWindow", "children": [{"role": "AXGroup",
    "children": [{"name": "ok0", "role": "AXButton", "title": "OK"}, {"role": "AXButton", "title": "Cancel"},
                 {"name": "ok1", "role": "AXButton", "title": " OK "}]}]}]}]})");
  const std::string first = structural_signature(tree, element("ok0"), "AXButton", "OK");
  // ok1 is the third child but gets index 1. Only the earlier "OK" sibling counts, not Cancel, and
  // " OK " is trimmed to "OK" before comparing.
  const std::string second = structural_signature(tree, element("ok1"), "AXButton", "OK");
  EXPECT_EQ(first, kFirstOkSignature);
  EXPECT_NE(first, second);
  EXPECT_EQ(second, signature_digest("AXButton|||OK#1", {"AXGroup|", "AXWindow|"}));
}

TEST_F(ControlSignatureTest, AncestorChainStopsAtTwelveAndAtTheApplication) {
  const AxNodeId app = tree.add_application(5);
  AxNodeId node = tree.add_child(app, "AXGroup");
  // The button sits under 21 groups, but its signature keeps only the nearest 12 ancestors.
  for (int i = 0; i < 20; ++i) node = tree.add_child(node, "AXGroup");
  const AxNodeId button = tree.add_child(node, "AXButton");
  std::vector<std::string> twelve(12, "AXGroup|");
  EXPECT_EQ(structural_signature(tree, tree.handle(button), "AXButton", ""),
            signature_digest("AXButton|||#0", twelve));
  const AxNodeId shallow = tree.add_child(app, "AXButton");
  // For a direct child of the application, the ancestor chain ends with the application's own
  // entry.
  EXPECT_EQ(structural_signature(tree, tree.handle(shallow), "AXButton", ""),
            signature_digest("AXButton|||#0", {"AXApplication|"}));
}

TEST_F(ControlSignatureTest, DescriptionsByRole) {
  // The text field uses its placeholder, not its title, and the placeholder is trimmed. A button
  // takes its description before its help. A blank title falls through to help, with the newline
  // collapsed. A button with no text of its own uses a static text child's value, not an image's
  // title. A static text in the fifth child position is not reached.
  load(R"({"applications": [{"pid": 5, "children": [
    {"name": "field", "role": "AXTextField", "title": "ignored", "placeholder": " 发 消息 "},
    {"name": "titled", "role": "AXButton", "desc": "desc", "help": "help"},
    {"name": "helped", "role": "AXButton", "title": " ", "help": "Help\ntext"},
    {"name": "inner", "role": "AXButton", "children": [{"role": "AXImage", "title": "img"},
      {"role": "AXStaticText", "value": "Send"}]},
    {"name": "deep", "role": "AXButton", "children": [{"role": "AXGroup"}, {"role": "AXGroup"}, {"role": "AXGroup"},
      {"role": "AXGroup"}, {"role": "AXStaticText", "title": "fifth"}]}]}]})");
  EXPECT_EQ(describe_ax_element(tree, element("field"), "AXTextField"), "发 消息");
  EXPECT_EQ(describe_ax_element(tree, element("titled"), "AXButton"), "desc");
  EXPECT_EQ(describe_ax_element(tree, element("helped"), "AXButton"), "Help text");
  EXPECT_EQ(describe_ax_element(tree, element("inner"), "AXButton"), "Send");
  EXPECT_EQ(describe_ax_element(tree, element("deep"), "AXButton"), "");
}

}  // namespace
}  // namespace zx::testing
