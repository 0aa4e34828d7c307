// The references vozur-docgen writes from the tables the machine and the tools run on.
#pragma once
#include <string>
#include <vector>

namespace docgen {

// docs/assembler.md: the assembler's language. False (with a message on standard error) when a table
// holds something the generator has no words for.
bool AssemblerReference(std::string& out);

// docs/classes/: one page per class or family and an index page (README.md).
struct Page {
    std::string file; // the page's name inside the folder
    std::string text;
};
struct ClassReferenceFigures {
    int pages = 0;
    int members = 0;            // every listed member of every page
    int undescribed = 0;        // members built but without words beside their row
    int undescribedUnbuilt = 0; // members not built yet and without words
};
// False (with each fault on standard error) when a built member has no description or a method's
// arguments disagree with its argument count.
bool ClassReference(std::vector<Page>& pages, ClassReferenceFigures& figures);

} // namespace docgen
