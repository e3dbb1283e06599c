/*
 * Checks the project item tree: items are filed under a parent by category number, found by
 * feature, moved, detached and deleted. A parent owns what is attached to it, so the tests
 * allocate children with new and free them through the parent, or by hand after a detach. Two
 * helpers make side effects visible: one item type counts live instances, and a fake tree control
 * records the node updates it receives.
 */
#include <ukit40/projectitems.h>

#include <gtest/gtest.h>

#include <map>

using namespace ukit;

namespace {
int g_alive = 0;
// Counts live instances in g_alive, so a test can tell whether deleting a parent really destroyed
// its children. The counter is global, and a test that uses it has to start from zero.
struct Counted : c_vhdlItem {
    Counted(const char* name, int category) : c_vhdlItem(name, category, "s.vhd", 1, 1, "", "") { ++g_alive; }
    ~Counted() override { --g_alive; }
};

// Stands in for the tree control: a test fills data with the item pointer that each node shows,
// and SetItem logs the request in resets without changing data. An unknown handle reads as 0,
// which matches no item.
class FakeTree : public CTreeCtrl {
public:
    intptr_t GetItemData(HTREEITEM item) const override {
        auto it = data.find(item);
        return it == data.end() ? 0 : it->second;
    }
    bool SetItem(const TVITEMA& item) override {
        resets.push_back(item);
        return true;
    }
    std::map<HTREEITEM, intptr_t> data;
    std::vector<TVITEMA> resets;
};
}  // namespace

TEST(ProjectItems, CategoriesAndCounts) {
    c_projectItem root;
    auto* a = new c_vhdlItem("a", 1, "", 0, 0, "", "");
    auto* b = new c_vhdlItem("b", 1, "", 0, 0, "", "");
    auto* c = new c_vhdlItem("c", 3, "", 0, 0, "", "");
    EXPECT_EQ(root.attach(a), 1);
    EXPECT_EQ(root.attach(b), 1);
    EXPECT_EQ(root.attach(c), 1);
    EXPECT_EQ(root.attach(nullptr), 0);
    EXPECT_EQ(root.categoryCount(), 2);
    EXPECT_EQ(root.childrenCount(), 3);
    EXPECT_EQ(a->parent(), &root);
    ASSERT_NE(root.findCategory(1), nullptr);
    EXPECT_EQ(root.findCategory(1)->count(), 2);
    EXPECT_EQ(root.findCategory(2), nullptr);

    c_vhdlItem stranger("s", 1, "", 0, 0, "", "");
    auto* d = new c_vhdlItem("d", 1, "", 0, 0, "", "");
    EXPECT_EQ(root.attachBefore(d, &stranger), 0);
    // The refused call above left d unattached, so it can be filed now. Category 1 then holds a,
    // d, b, which puts d at index 1.
    EXPECT_EQ(root.attachBefore(d, b), 1);
    EXPECT_EQ(root.findCategory(1)->item(1), d);
    // detach hands ownership back to the caller and clears the parent, hence the explicit delete
    // below. A second detach finds nothing and returns 0.
    EXPECT_EQ(root.detach(d), 1);
    EXPECT_EQ(d->parent(), nullptr);
    EXPECT_EQ(root.detach(d), 0);
    delete d;

    c_categoryIterator it(root);
    int n = 0;
    for (c_category* cat = it.first(); cat; cat = it.next()) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(it.count(), 2);
    // An item cannot be filed below itself.
    EXPECT_EQ(a->attach(&root), 0);
    // Either call would close a loop in the parent chain, and deleting or searching such a tree
    // would never end.
    EXPECT_EQ(a->attach(a), 0);
}

TEST(ProjectItems, FindIgnoresCase) {
    c_projectItem root;
    auto* top = new c_vhdlItem("top", 1, "top.vhd", 1, 1, "entity", "");
    auto* u1 = new c_vhdlComponent("U1", "and2", nullptr, "top.vhd", 10, 3, "", "");
    root.attach(top);
    top->attach(u1);
    EXPECT_EQ(root.find("Name", "u1"), u1);
    EXPECT_EQ(root.find("name", "TOP"), top);
    // Both the feature name and its value are compared without case, and the search descends: u1
    // sits two levels below root.
    EXPECT_EQ(root.find("Entity", "AND2"), u1);
    EXPECT_EQ(root.find("Name", "none"), nullptr);
    EXPECT_EQ(root.find("Mode", ""), &root);  // a missing feature counts as ""
    EXPECT_EQ(root.find(nullptr, "x"), nullptr);
    // The component constructor takes no category; it files itself under 2, so top needs no
    // category argument either.
    EXPECT_EQ(u1->category(), 2);
    EXPECT_EQ(top->findCategory(2)->item(0), u1);
}

TEST(ProjectItems, FilePositions) {
    c_vhdlItem v(1);
    EXPECT_EQ(v.row(), -1);
    EXPECT_EQ(v.col(), -1);
    // A CPoint holds the column as x and the row as y, so (4, 7) means row 7, column 4. The
    // two-argument overload below takes the row first: filePos(2, 9) reads back as CPoint(9, 2).
    v.filePos(CPoint(4, 7));
    EXPECT_EQ(v.filePos(), CPoint(4, 7));
    EXPECT_EQ(v.row(), 7);
    EXPECT_EQ(v.col(), 4);
    EXPECT_EQ(v.feature("Row", ""), "7");
    v.filePos(2, 9);
    EXPECT_EQ(v.filePos(), CPoint(9, 2));
    c_vhdlComponent comp("U3", "nand", &v, "f.vhd", 5, 6, "t", "in");
    EXPECT_EQ(comp.entity(), "nand");
    EXPECT_EQ(comp.userData(), &v);
    EXPECT_EQ(comp.name(), "U3");
    EXPECT_EQ(comp.source(), "f.vhd");
    EXPECT_EQ(comp.type(), "t");
    EXPECT_EQ(comp.mode(), "in");
    EXPECT_EQ(comp.category(), c_vhdlComponent::kCategory);
    EXPECT_STREQ(comp.GetRuntimeClassName(), "c_vhdlComponent");
}

TEST(ProjectItems, FullPaths) {
    c_projectItem project;  // not a VHDL item: paths start below it
    auto* a = new c_vhdlItem("A", 1, "", 0, 0, "", "");
    auto* b = new c_vhdlItem("B", 1, "", 0, 0, "", "");
    auto* c = new c_vhdlItem("C", 1, "", 0, 0, "", "");
    auto* d = new c_vhdlComponent("D", "e", nullptr, "", 0, 0, "", "");
    project.attach(a);
    a->attach(b);
    b->attach(c);
    c->attach(d);
    // Starts with junk to prove that fullPath replaces the string, even when the path is empty.
    std::string p = "junk";
    struct Case {
        const c_vhdlItem* item;
        const char* path;
    } cases[] = {{a, ""}, {b, "B"}, {c, "B\\C"}, {d, "B\\C\\D"}};
    for (const auto& cs : cases) EXPECT_STREQ(cs.item->fullPath(p), cs.path);
    c_vhdlItem lone(1);
    lone.name("Lone");
    EXPECT_STREQ(lone.fullPath(p), "");
}

TEST(ProjectItems, DeletingDeletesSubtree) {
    g_alive = 0;
    {
        auto* root = new c_projectItem;
        auto* x = new Counted("x", 1);
        root->attach(x);
        x->attach(new Counted("y", 1));
        x->attach(new Counted("z", 4));
        root->attach(new Counted("w", 2));
        // x, y, z and w make four; the root is a plain c_projectItem and is not counted.
        EXPECT_EQ(g_alive, 4);
        delete root;
    }
    EXPECT_EQ(g_alive, 0);
    c_projectItem root;
    root.attach(new Counted("p", 1));
    root.attach(new Counted("q", 2));
    root.removeAllChildren();
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(root.childrenCount(), 0);
    // Attaching an item elsewhere moves it instead of sharing it.
    c_projectItem other;
    auto* m = new Counted("m", 1);
    root.attach(m);
    other.attach(m);
    EXPECT_EQ(root.childrenCount(), 0);
    EXPECT_EQ(other.childrenCount(), 1);
    // Unlike detach, remove also deletes the item, so m must not be used afterwards.
    EXPECT_EQ(other.remove(m), 1);
    EXPECT_EQ(g_alive, 0);
}

TEST(ProjectItems, DetachFromTree) {
    c_projectItem root;
    auto* a = new c_vhdlItem("a", 1, "", 0, 0, "", "");
    auto* b = new c_vhdlItem("b", 1, "", 0, 0, "", "");
    root.attach(a);
    a->attach(b);
    // Just the addresses serve as node handles; the integers are never read.
    int n1, n2, n3;
    FakeTree tree;
    root.treeItem(&n1);
    a->treeItem(&n2);
    b->treeItem(&n3);
    tree.data[&n1] = reinterpret_cast<intptr_t>(&root);
    tree.data[&n2] = reinterpret_cast<intptr_t>(a);
    tree.data[&n3] = 0;  // the node shows something else now
    // A node is reset, and the item's handle cleared, when the node's data still points back to
    // that item. Node n3 now holds 0, so b is skipped and keeps its handle. The parent's node is
    // reset before the child's.
    root.detachFromTree(tree);
    ASSERT_EQ(tree.resets.size(), 2u);
    EXPECT_EQ(tree.resets[0].mask, 103u);
    EXPECT_EQ(tree.resets[0].hItem, &n1);
    EXPECT_STREQ(tree.resets[0].pszText, "");
    EXPECT_EQ(tree.resets[1].hItem, &n2);
    EXPECT_EQ(root.treeItem(), nullptr);
    EXPECT_EQ(a->treeItem(), nullptr);
    EXPECT_EQ(b->treeItem(), &n3);
}

TEST(ProjectItems, SerializeStoresFeaturesOnly) {
    c_vhdlItem v("n", 1, "s.vhd", 3, 4, "t", "m");
    v.attach(new c_vhdlItem("child", 1, "", 0, 0, "", ""));
    CArchive out(CArchive::store);
    v.Serialize(out);
    c_vhdlItem back(1);
    CArchive in(out.Data(), "");
    back.Serialize(in);
    EXPECT_EQ(back.name(), "n");
    EXPECT_EQ(back.row(), 3);
    EXPECT_EQ(back.col(), 4);
    EXPECT_EQ(back.childrenCount(), 0);
    // Six equals the constructor's values apart from the category: name, source, row, column, type
    // and mode.
    EXPECT_EQ(back.count(), 6);
}
