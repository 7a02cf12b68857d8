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

namespace two {
const int kSameNameApart = 2;                            // two::kSameNameApart: another name
const int kReachedFromFixture = 2;
}  // namespace two
using namespace two;                                     // fixture::two, named from within fixture
inline int ReadBack(const char*) { return 0; }

}  // namespace fixture

namespace tools {
inline int Measure(int n) { return n; }
}  // namespace tools
int UsesTools() {
  using namespace tools;                                 // inside a function: the same reach
  return Measure(1);
}

TEST(FixtureSuite, OtherCase) { const int kInsideATest = 2; (void)kInsideATest; }
