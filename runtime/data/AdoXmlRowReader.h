#pragma once

#include "runtime/data/AdoXmlSchema.h"
#include "runtime/data/XmlScanner.h"

#include <unordered_set>

namespace kxrt::adoxml {

// The rows of an answer's rs:data element, from its bytes straight into the columns: each
// z:row (also those in rs:insert) is decoded as it is met, its attributes matched to the
// columns in the order they usually come, integers parsed and texts decoded where they lie.
// Attributes the schema does not define are checked and passed over; other pending-change
// groups are refused.
class AdoXmlRowReader
{
public:
    // The scanner, tree and columns belong to the caller and outlive the reader. With
    // releaseRead, the pages of rows read are given back to the system as the reading goes:
    // only for a document that nobody reads after (the reader's own copy), whose bytes
    // before the first row the tree still points into and which are kept.
    AdoXmlRowReader(XmlScanner &in, XmlTree &tree, Columns &cols, TextCoding coding,
                    bool releaseRead = false);

    // From just after the start tag of the data element (a node of the tree) through its end
    // tag.
    void read(int data);

private:
    bool isFastRow(const char *name) const;
    void fastRow(const char *nameAt);
    void value(int col);
    int findColumn(std::string_view name, std::size_t next) const;
    void unknownAttribute(std::string_view name, const char *at);
    void tagRow(int node);
    void insertRows(int node);
    void beforeRow(const char *nameAt);
    void checkRowCount(const char *at) const;
    void releaseBefore(const char *at);

    XmlScanner &m_in;
    XmlTree &m_tree;
    Columns &m_cols;
    RecordsetData &m_rows;
    TextCoding m_coding;
    std::string m_fastName; // the qualified row name that the data element's namespaces give
    std::vector<std::uint32_t> m_stamp; // per column: the row that last had a value there
    std::uint32_t m_row = 0;
    std::vector<std::string_view> m_unknown;           // undefined attributes of the row being read
    std::unordered_set<std::string_view> m_unknownSet; // the same, for rows with many
    const char *m_firstRow = nullptr;
    bool m_reserved = false;
    std::size_t m_estimate = 0;
    bool m_releaseRead;
    const char *m_released = nullptr;    // the pages before it were given back
    const char *m_releaseNext = nullptr; // where the next pages are given back
};

} // namespace kxrt::adoxml
