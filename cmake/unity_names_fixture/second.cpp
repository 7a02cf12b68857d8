// The other half of the clashes of first.cpp.
#include <string>

namespace fixture {

static const std::string kSharedText = "second";
static int folder_of(const void* pointer) { return pointer != nullptr; }
class TRow {
 public:
  int Value = 0;
};
typedef long TRows[4];                                  // another type under one alias: clash
using TBytes = std::basic_string<unsigned char>;         // the same alias again: no clash
enum TColours { kSharedColour = 7 };
enum class TScopedToo { kScopedOnly };

namespace {
int CountAll(int n, int m) { return n + m; }
}  // namespace

inline constexpr int Twice(int n, int m) { return n + m; }
template <typename T>
T Pick(T a) {
  return a;
}

int ExportedFunction(int n, int m);                      // declared, defined elsewhere
int ExportedFunction(int n, int m) { return n * m; }     // external linkage: the linker's business
void TMembersUser::Run(int) {}
struct TDeclaredOnly;
bool operator==(const TRow& a, const TRow& b) { return a.Value == b.Value; }

namespace two { const int kSameNameApart = 2; }          // two::kSameNameApart: another name

}  // namespace fixture

TEST(FixtureSuite, OtherCase) { const int kInsideATest = 2; (void)kInsideATest; }
