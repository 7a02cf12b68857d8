// Sources the unity name check must refuse: each clash with second.cpp is of another kind.
#include <string>

namespace fixture {
namespace {

const std::string kSharedText = "first";                 // a constant: clash
int folder_of(const std::string& path) { return int(path.size()); }  // an overload: clash
struct TRow { int Value; };                              // a type: clash
using TRows = int[4];                                    // an alias: clash
using TBytes = std::basic_string<unsigned char>;
enum { kFirstColour, kSharedColour };                    // an enumerator: clash
enum class TScoped { kScopedOnly };                      // scoped enumerators are not file-scope

struct TMembers {
  int Size() const { return 1; }                         // a member, not a file-scope name
  static constexpr int kLimit = 3;
};

}  // namespace

static int CountAll(int n) { return n; }                 // static in a named namespace: clash
constexpr int Twice(int n) { return 2 * n; }             // constexpr function: clash
template <typename T> T Pick(T a, T) { return a; }       // function template: clash

int ExportedFunction(int n) { return CountAll(n) + Twice(n) + Pick(n, n); }  // external linkage
void TMembersUser::Run() { int local = 0; (void)local; }  // out-of-line member: not checked
struct TDeclaredOnly;                                    // a declaration, not a definition
bool operator==(const TRow& a, const TRow& b);           // operators are skipped

namespace one { const int kSameNameApart = 1; }          // one::kSameNameApart
const int kReachedFromFixture = 1;                       // meets two:: of second.cpp: clash

}  // namespace fixture

using namespace fixture;                                 // fixture's names meet the global ones
namespace {
int ReadBack(int n) { return n; }                        // and fixture::ReadBack: clash
int Measure(int n) { return n; }                         // and tools::Measure: clash
}  // namespace

TEST(FixtureSuite, Case) { const int kInsideATest = 1; (void)kInsideATest; }
const char* const kInAString = "namespace { int NotAName; }";
// namespace { int kInAComment = 0; }
