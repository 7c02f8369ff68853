#include <KVTPlatform/Runtime/Message.h>
#include <KVTPlatform/Values/NSArray.h>
#include <KVTPlatform/Values/NSDictionary.h>
#include <KVTPlatform/Values/NSException.h>
#include <KVTPlatform/Values/NSMutableString.h>
#include <KVTPlatform/Values/NSNumber.h>
#include <KVTPlatform/Values/NSString.h>
#include <KVTPlatform/Values/NSURL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kvt {
namespace {

NSURL url(const char* text) { return NSURL::URLWithString(text); }
NSURL url(const char* text, const char* base) { return NSURL::URLWithString_relativeToURL(text, url(base)); }

/// A text, or "(nil)".
std::string show(const NSString& text) { return text ? text.str() : "(nil)"; }
std::string show(const NSURL& value) { return show(value.absoluteString()); }

TEST(NSURLTest, TextsThatAreTaken) {
  const char* const rows[] = {
      "http://example.com",
      "http://example.com/",
      "http://example.com:80/a/b;c=1/d,e?f=g&h=i/j?k#l/m?n",
      "HTTP://EXAMPLE.COM/%7Ea/%E4%BD%A0",
      "http://user:pa%20ss@example.com:8080/",
      "http://user:p:q@example.com/",
      "http://@example.com/",
      "http://example.com:/",
      "http://example.com:65535",
      "http://",
      "http:///path",
      "http://ex%20ample.com/",
      "http://a_b.c!$&'()*+,;=d/",
      "http://[::1]/",
      "http://[2001:db8::8:800:200c:417a]:443/x",
      "http://[1:2:3:4:5:6:7:8]",
      "http://[1:2:3:4:5:6:7::]",
      "http://[::ffff:192.168.0.1]/",
      "http://[1:2:3:4:5:6:192.168.0.1]/",
      "http://[fe80::1%25eth0]/",
      "http://[v7.a:b]/",
      "file:///Users/a%20b/",
      "mailto:somebody@example.com?subject=x",
      "urn:isbn:0451450523",
      "a+b-c.d:x",
      "data:text/plain;base64,QQ==",
      "/a/b",
      "a/b:c",
      "./a:b",
      "?q",
      "#f",
      "//host/path",
      "..",
      "%41",
      "~!$&'()*+,;=@-._",
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(url(row).relativeString(), row);
    EXPECT_EQ(url(row).absoluteString(), row);
    EXPECT_FALSE(url(row).baseURL());
    EXPECT_TRUE(isIdentical(url(row).absoluteURL(), url(row)) || url(row).absoluteURL().isEqual(url(row)));
  }
}

TEST(NSURLTest, TextsThatAreRefused) {
  const std::u16string rows[] = {
      u"",
      u" ",
      u"http://example.com/a b",
      u" http://example.com/",
      u"http://example.com/\n",
      u"http://example.com/\t",
      u"http://example.com/\u007F",
      std::u16string(u"http://example.com/\0", 20),
      u"http://example.com/你",
      u"http://例え.jp/",
      u"http://example.com/?q=ü",
      u"http://example.com/#ü",
      u"http://example.com/\xD800",
      u"http://example.com/<a>",
      u"http://example.com/\"",
      u"http://example.com/{a}",
      u"http://example.com/a|b",
      u"http://example.com/a\\b",
      u"http://example.com/a^b",
      u"http://example.com/`",
      u"http://example.com/?<",
      u"http://example.com/#`",
      u"http://example.com/%",
      u"http://example.com/%4",
      u"http://example.com/%4g",
      u"http://example.com/%g4",
      u"http://example.com/?%zz",
      u"http://example.com/#%1",
      u"http://us%er@example.com/",
      u"http://ex%ample.com/",
      u"http://example.com/a#b#c",
      u"#a#",
      u"http://example.com/a[1]",
      u"http://example.com/?a[]=1",
      u"http://example.com/#[",
      u"http://a[::1]/",
      u"http://[::1]a/",
      u"http://[::1",
      u"http://::1/",
      u"http://[]/",
      u"http://[:]/",
      u"http://[:::]/",
      u"http://[1:2:3:4:5:6:7]/",
      u"http://[1:2:3:4:5:6:7:8:9]/",
      u"http://[1::2::3]/",
      u"http://[12345::]/",
      u"http://[g::]/",
      u"http://[::256.0.0.1]/",
      u"http://[::1.2.3]/",
      u"http://[::01.2.3.4]/",
      u"http://[fe80::1%eth0]/",
      u"http://[fe80::1%25]/",
      u"http://[v.a]/",
      u"http://[v7.]/",
      u"http://example.com:80a/",
      u"http://example.com:-1/",
      u"http://example.com:65536/",
      u"http://example.com:99999999999999999999/",
      u"http://example.com:80:90/",
      u"http://a@b@c/",
      u"http://us/er@example.com:x/a b",
      u"1http://example.com/",
      u"127.0.0.1:8080/x",
      u":a",
      u"a_b:c",
      u"ht%74p://example.com/",
  };
  for (const std::u16string& row : rows) {
    const NSString text(row);
    SCOPED_TRACE(show(text));
    EXPECT_FALSE(NSURL::URLWithString(text));
  }
  EXPECT_FALSE(NSURL::URLWithString(nullptr));
  EXPECT_FALSE(NSURL::URLWithString_relativeToURL("", nullptr));
  EXPECT_FALSE(NSURL::URLWithString_relativeToURL(nullptr, url("http://a/")));
  EXPECT_FALSE(NSURL::URLWithString_relativeToURL("a b", url("http://a/")));
}

// RFC 3986, section 5.4, and references of the same kind.
TEST(NSURLTest, References) {
  struct Row {
    const char* reference;
    const char* result;
  };
  const Row rows[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      {"?", "http://a/b/c/d;p?"},
      {"#", "http://a/b/c/d;p?q#"},
      {"//u@h:1/x/../y", "http://u@h:1/y"},
      {"g//../h", "http://a/b/c/g/h"},
      {"//", "http://"},
      {"http://x/a/../b", "http://x/b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reference);
    const NSURL result = url(row.reference, "http://a/b/c/d;p?q");
    EXPECT_EQ(show(result), row.result);
    EXPECT_EQ(result.relativeString(), row.reference);
    EXPECT_EQ(show(result.baseURL()), "http://a/b/c/d;p?q");
    EXPECT_FALSE(result.absoluteURL().baseURL());
  }

  struct OtherBase {
    const char* base;
    const char* reference;
    const char* result;
  };
  const OtherBase others[] = {
      {"http://a", "g", "http://a/g"},
      {"http://a?q", "g", "http://a/g"},
      {"http://a", "", "http://a"},
      {"http://u:p@a:1/x/y", "z", "http://u:p@a:1/x/z"},
      {"file:///a/b", "../../c", "file:///c"},
      {"file:/a/b", "c", "file:/a/c"},
      {"foo:/a", ".//b", "foo:/.//b"},
      {"/a/b", "c", "/a/c"},
      {"a/b", "../../c", "../c"},
      {"a", "./b:c", "./b:c"},
      {"mailto:x", "#f", "mailto:x#f"},
      {"http://a/b#f", "", "http://a/b"},
  };
  for (const OtherBase& row : others) {
    SCOPED_TRACE(std::string(row.base) + " + " + row.reference);
    EXPECT_EQ(show(url(row.reference, row.base)), row.result);
  }

  const NSURL twice = NSURL::URLWithString_relativeToURL("z", url("y/", "http://a/x/"));
  EXPECT_EQ(show(twice), "http://a/x/y/z");
  EXPECT_EQ(show(twice.baseURL().relativeString()), "http://a/x/y/");
}

TEST(NSURLTest, Components) {
  struct Row {
    const char* text;
    const char *scheme, *user, *password, *host;
    int port;  // -1: none
    const char *path, *query, *fragment, *specifier;
  };
  const char* const none = "(nil)";
  const Row rows[] = {
      {"http://h", "http", none, none, "h", -1, "", none, none, "//h"},
      {"http://h/", "http", none, none, "h", -1, "/", none, none, "//h/"},
      {"http://h/a/b", "http", none, none, "h", -1, "/a/b", none, none, "//h/a/b"},
      {"http://h/a/b/", "http", none, none, "h", -1, "/a/b", none, none, "//h/a/b/"},
      {"http://h//", "http", none, none, "h", -1, "/", none, none, "//h//"},
      {"HTTPS://u%20v:p%3Aw@H.com:8443/a%20b%2Fc?x=%20y#z%20", "HTTPS", "u%20v", "p%3Aw", "H.com", 8443, "/a b/c",
       "x=%20y", "z%20", "//u%20v:p%3Aw@H.com:8443/a%20b%2Fc?x=%20y#z%20"},
      {"http://u:@h:/?#", "http", "u", "", "h", -1, "/", "", "", "//u:@h:/?#"},
      {"http://u:p:q@h", "http", "u", "p:q", "h", -1, "", none, none, "//u:p:q@h"},
      {"http://h%41%E4%BD%A0/", "http", none, none, "hA你", -1, "/", none, none, "//h%41%E4%BD%A0/"},
      {"http://[::1]:80/", "http", none, none, "::1", 80, "/", none, none, "//[::1]:80/"},
      {"http://[fe80::1%25eth0]", "http", none, none, "fe80::1%eth0", -1, "", none, none, "//[fe80::1%25eth0]"},
      {"http://:80", "http", none, none, none, 80, "", none, none, "//:80"},
      {"http://h:0", "http", none, none, "h", 0, "", none, none, "//h:0"},
      {"file:///a", "file", none, none, none, -1, "/a", none, none, "///a"},
      {"file:/a", "file", none, none, none, -1, "/a", none, none, "/a"},
      {"http://h/%ff", "http", none, none, "h", -1, none, none, none, "//h/%ff"},
      {"http://h?q", "http", none, none, "h", -1, "", "q", none, "//h?q"},
      {"http://h/?a?b", "http", none, none, "h", -1, "/", "a?b", none, "//h/?a?b"},
      {"mailto:a@b.c?subject=x#y", "mailto", none, none, none, -1, none, none, none, "a@b.c?subject=x#y"},
      {"mailto:", "mailto", none, none, none, -1, none, none, none, ""},
      {"tel:+1-2", "tel", none, none, none, -1, none, none, none, "+1-2"},
      {"a/b?c#d", none, none, none, none, -1, "a/b", "c", "d", "a/b?c#d"},
      {"//h/p", none, none, none, "h", -1, "/p", none, none, "//h/p"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const NSURL it = url(row.text);
    ASSERT_TRUE(it);
    EXPECT_EQ(show(it.scheme()), row.scheme);
    EXPECT_EQ(show(it.user()), row.user);
    EXPECT_EQ(show(it.password()), row.password);
    EXPECT_EQ(show(it.host()), row.host);
    EXPECT_EQ(it.port() ? it.port().intValue() : -1, row.port);
    EXPECT_EQ(show(it.path()), row.path);
    EXPECT_EQ(show(it.query()), row.query);
    EXPECT_EQ(show(it.fragment()), row.fragment);
    EXPECT_EQ(show(it.resourceSpecifier()), row.specifier);
    EXPECT_EQ(show(it.relativePath()), row.path);
  }
}

TEST(NSURLTest, ComponentsOfRelativeURLsAreThoseOfTheWhole) {
  const NSURL it = url("../c%20d?y", "https://u:p@h:8443/a/b/?x#f");
  EXPECT_EQ(it.scheme(), "https");
  EXPECT_EQ(it.user(), "u");
  EXPECT_EQ(it.password(), "p");
  EXPECT_EQ(it.host(), "h");
  EXPECT_EQ(it.port(), NSNumber(8443));
  EXPECT_EQ(it.path(), "/a/c d");
  EXPECT_EQ(it.relativePath(), "../c d");
  EXPECT_EQ(it.query(), "y");
  EXPECT_FALSE(it.fragment());
  EXPECT_EQ(it.lastPathComponent(), "c d");
  EXPECT_EQ(it.resourceSpecifier(), "//u:p@h:8443/a/c%20d?y");
}

TEST(NSURLTest, PathsInPieces) {
  struct Row {
    const char* text;
    std::vector<std::string> components;
    const char *last, *extension;
    bool isDirectory;
  };
  const Row rows[] = {
      {"http://h/a/b.txt", {"/", "a", "b.txt"}, "b.txt", "txt", false},
      {"http://h/a/b.txt/", {"/", "a", "b.txt"}, "b.txt", "txt", true},
      {"http://h//a///b", {"/", "a", "b"}, "b", "", false},
      {"http://h/a%20b%2Fc.tar.gz", {"/", "a b/c.tar.gz"}, "a b/c.tar.gz", "gz", false},
      {"http://h/.hidden", {"/", ".hidden"}, ".hidden", "", false},
      {"http://h/a.", {"/", "a."}, "a.", "", false},
      {"http://h/..", {"/", ".."}, "..", "", true},
      {"http://h/.", {"/", "."}, ".", "", true},
      {"http://h/", {"/"}, "/", "", true},
      {"http://h//", {"/"}, "/", "", true},
      {"http://h", {}, "", "", false},
      {"a/b", {"a", "b"}, "b", "", false},
      {"?q", {}, "", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const NSURL it = url(row.text);
    ASSERT_TRUE(it.pathComponents());
    EXPECT_EQ(it.pathComponents().toVector<std::string>(), row.components);
    EXPECT_EQ(show(it.lastPathComponent()), row.last);
    EXPECT_EQ(show(it.pathExtension()), row.extension);
    EXPECT_EQ(it.hasDirectoryPath(), row.isDirectory);
  }
  EXPECT_FALSE(url("mailto:a").pathComponents());
  EXPECT_FALSE(url("mailto:a").lastPathComponent());
  EXPECT_FALSE(url("mailto:a").pathExtension());
  EXPECT_FALSE(url("http://h/a/%ff").pathComponents());
  EXPECT_FALSE(url("http://h/a/%ff").lastPathComponent());
}

TEST(NSURLTest, AppendingComponents) {
  struct Row {
    const char *text, *component, *result;
  };
  const Row rows[] = {
      {"http://h", "a", "http://h/a"},
      {"http://h/", "a", "http://h/a"},
      {"http://h/a", "b", "http://h/a/b"},
      {"http://h/a/", "b", "http://h/a/b"},
      {"http://h/a", "/b", "http://h/a/b"},
      {"http://h/a", "b/c", "http://h/a/b/c"},
      {"http://h/a", "b/", "http://h/a/b/"},
      {"http://h/a", "", "http://h/a/"},
      {"http://h/a?q#f", "b", "http://h/a/b?q#f"},
      {"http://h/a", "b c?d#e;%41[]你", "http://h/a/b%20c%3Fd%23e%3B%2541%5B%5D%E4%BD%A0"},
      {"http://h/a", "..", "http://h/a/.."},
      {"a", "b", "a/b"},
      {"?q", "b:c", "./b:c?q"},
      {"/a", "b", "/a/b"},
      {"foo:/", "b", "foo:/b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " + " + row.component);
    EXPECT_EQ(show(url(row.text).URLByAppendingPathComponent(row.component)), row.result);
    std::string asDirectory = row.result;
    const std::size_t end = std::min(asDirectory.find_first_of("?#"), asDirectory.size());
    if (asDirectory[end - 1] != '/') asDirectory.insert(end, "/");
    EXPECT_EQ(show(url(row.text).URLByAppendingPathComponent_isDirectory(row.component, true)), asDirectory);
  }
  EXPECT_FALSE(url("http://h/").URLByAppendingPathComponent(nullptr));
  EXPECT_FALSE(url("http://h/").URLByAppendingPathComponent(NSString(u"\xD800")));
  EXPECT_FALSE(url("mailto:a").URLByAppendingPathComponent("b"));

  const NSURL relative = url("x/y", "http://h/a/").URLByAppendingPathComponent("z");
  EXPECT_EQ(relative.relativeString(), "x/y/z");
  EXPECT_EQ(show(relative), "http://h/a/x/y/z");
  EXPECT_EQ(show(url("?q", "http://h/a").URLByAppendingPathComponent("z")), "http://h/a/z?q");
  // Only the file system knows what a file URL names.
  EXPECT_EQ(show(url("file:///").URLByAppendingPathComponent("usr")), "file:///usr/");
  EXPECT_EQ(show(url("file:///").URLByAppendingPathComponent("there is none")), "file:///there%20is%20none");
}

TEST(NSURLTest, DeletingTheLastComponent) {
  struct Row {
    const char *text, *result;
  };
  const Row rows[] = {
      {"http://h/a/b", "http://h/a/"},
      {"http://h/a/b/", "http://h/a/"},
      {"http://h/a", "http://h/"},
      {"http://h/a//b", "http://h/a//"},
      {"http://h/", "http://h/../"},
      {"http://h", "http://h"},
      {"http://h/a/b?q#f", "http://h/a/?q#f"},
      {"http://h/..", "http://h/../../"},
      {"http://h/a/.", "http://h/a/./../"},
      {"a", "./"},
      {"a/b", "a/"},
      {"../", "../../"},
      {"?q", "?q"},
      {"/a", "/"},
      {"foo:/a//b", "foo:/a//"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(show(url(row.text).URLByDeletingLastPathComponent()), row.result);
  }
  EXPECT_EQ(url("x/y", "http://h/a/").URLByDeletingLastPathComponent().relativeString(), "x/");
  EXPECT_EQ(show(url("", "http://h/a/b").URLByDeletingLastPathComponent()), "http://h/a/");
  EXPECT_FALSE(url("mailto:a").URLByDeletingLastPathComponent());
}

TEST(NSURLTest, Extensions) {
  struct Row {
    const char *text, *extension, *result;
  };
  const Row rows[] = {
      {"http://h/a", "txt", "http://h/a.txt"},
      {"http://h/a/", "txt", "http://h/a.txt/"},
      {"http://h/a?q", "b c", "http://h/a.b%20c?q"},
      {"http://h/a", "", "http://h/a"},
      {"http://h/a", "b/c", "http://h/a"},
      {"http://h/", "txt", "http://h/"},
      {"http://h", "txt", "http://h"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(show(url(row.text).URLByAppendingPathExtension(row.extension)), row.result);
  }
  EXPECT_EQ(show(url("http://h/a").URLByAppendingPathExtension(nullptr)), "http://h/a");
  EXPECT_EQ(show(url("http://h/a.b.txt/?q").URLByDeletingPathExtension()), "http://h/a.b/?q");
  EXPECT_EQ(show(url("http://h/.a").URLByDeletingPathExtension()), "http://h/.a");
  EXPECT_EQ(show(url("http://h/a.b/c").URLByDeletingPathExtension()), "http://h/a.b/c");
  EXPECT_FALSE(url("mailto:a").URLByAppendingPathExtension("b"));
  EXPECT_FALSE(url("mailto:a.b").URLByDeletingPathExtension());
}

TEST(NSURLTest, Standardizing) {
  struct Row {
    const char *text, *result;
  };
  const Row rows[] = {
      {"http://h/a/./b/../c?x/../y", "http://h/a/c?x/../y"},
      {"http://h/../../a", "http://h/a"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a//../b", "http://h/a/b"},
      {"http://h", "http://h"},
      {"../a/../b", "../b"},
      {"a/../../b", "../b"},
      {"a/..", "./"},
      {"./a", "a"},
      {"./a:b", "./a:b"},
      {"/.//a", "/.//a"},
      {"mailto:a/../b", "mailto:a/../b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(show(url(row.text).standardizedURL()), row.result);
  }
}

TEST(NSURLTest, Files) {
  struct Row {
    const char* path;
    bool isDirectory;
    const char *text, *back;
  };
  const Row rows[] = {
      {"/a b/c.txt", false, "file:///a%20b/c.txt", "/a b/c.txt"},
      {"/a", true, "file:///a/", "/a"},
      {"/a/", false, "file:///a/", "/a"},
      {"/", true, "file:///", "/"},
      {"/ä?#%;[x]", false, "file:///%C3%A4%3F%23%25%3B%5Bx%5D", "/ä?#%;[x]"},
      {"//a", false, "file:////a", "//a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const NSURL it = NSURL::fileURLWithPath_isDirectory(row.path, row.isDirectory);
    EXPECT_EQ(show(it), row.text);
    EXPECT_EQ(show(it.path()), row.back);
    EXPECT_TRUE(it.isFileURL());
    EXPECT_STREQ(it.fileSystemRepresentation(), row.back);
    EXPECT_EQ(it.fileSystemRepresentation(), it.fileSystemRepresentation());
  }
  EXPECT_EQ(show(NSURL::fileURLWithPath("/usr")), "file:///usr/");
  EXPECT_EQ(show(NSURL::fileURLWithPath("/there is none")), "file:///there%20is%20none");

  const NSURL relative = NSURL::fileURLWithPath_isDirectory("a:b/c", false);
  EXPECT_EQ(relative.relativeString(), "./a:b/c");
  ASSERT_TRUE(relative.baseURL());
  EXPECT_TRUE(relative.isFileURL());
  EXPECT_TRUE(relative.baseURL().hasDirectoryPath());
  EXPECT_EQ(show(relative), show(relative.baseURL()) + "a:b/c");
  EXPECT_EQ(NSURL::fileURLWithPath("").absoluteString(), relative.baseURL().absoluteString());

  EXPECT_TRUE(url("FILE:///a").isFileURL());
  EXPECT_FALSE(url("http://h/a").isFileURL());
  EXPECT_FALSE(url("/a").isFileURL());
  EXPECT_EQ(url("http://h/a").fileSystemRepresentation(), nullptr);
  EXPECT_EQ(url("file:///a%00b").fileSystemRepresentation(), nullptr);
  EXPECT_STREQ(url("file:///%ff").fileSystemRepresentation(), "/\xff") << "names of files need be no UTF-8";
  EXPECT_EQ(url("file://h").fileSystemRepresentation(), nullptr);
  EXPECT_THROW(NSURL::fileURLWithPath(nullptr), NSException);
  EXPECT_THROW(NSURL::fileURLWithPath_isDirectory(nullptr, true), NSException);
  EXPECT_FALSE(NSURL::fileURLWithPath(NSString(u"/\xD800")));
}

TEST(NSURLTest, EqualityHashDescriptionCopy) {
  struct Row {
    NSURL a, b;
    bool isEqual;
  };
  const Row rows[] = {
      {url("http://h/a"), url("http://h/a"), true},          {url("http://h/a"), url("http://H/a"), false},
      {url("http://h/a"), url("http://h/a/"), false},        {url("http://h/%41"), url("http://h/A"), false},
      {url("a", "http://h/"), url("a", "http://h/"), true},  {url("a", "http://h/"), url("http://h/a"), false},
      {url("a", "http://h/"), url("a", "http://i/"), false}, {url("a", "http://h/"), url("a"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.a.description()) + " | " + show(row.b.description()));
    EXPECT_EQ(row.a.isEqual(row.b), row.isEqual);
    EXPECT_EQ(row.b.isEqual(row.a), row.isEqual);
    EXPECT_EQ(row.a.isEqualToURL(row.b), row.isEqual);
    EXPECT_EQ(row.a == row.b, row.isEqual);
    EXPECT_EQ(objc_msgSend<bool>(row.a, "isEqual:", row.b), row.isEqual);
    if (row.isEqual) {
      EXPECT_EQ(row.a.hash(), row.b.hash());
    }
    EXPECT_EQ(objc_msgSend<std::uint64_t>(row.a, "hash"), row.a.hash());
  }
  EXPECT_FALSE(url("http://h/").isEqual(NSString("http://h/")));
  EXPECT_FALSE(url("http://h/").isEqualToURL(nullptr));
  EXPECT_EQ(url("http://h/a").description(), "http://h/a");
  EXPECT_EQ(url("../a", "http://h/b/").description(), "../a -- http://h/b/");

  const NSURL it = url("http://h/a");
  EXPECT_TRUE(isIdentical(it.copy(), it));
  EXPECT_TRUE(isIdentical(objc_msgSend<NSURL>(it, "copyWithZone:", nullptr), it));
  NSMutableDictionary table = NSMutableDictionary::dictionary();
  table.setObject_forKey("one", it);
  EXPECT_EQ(table.objectForKey(url("http://h/a")), NSString("one"));
}

TEST(NSURLTest, TextIsCopied) {
  NSMutableString text = NSString("http://h/a").mutableCopy();
  const NSURL it = NSURL::URLWithString(text);
  text.appendString(" b");
  EXPECT_EQ(it.absoluteString(), "http://h/a");
  EXPECT_EQ(it.path(), "/a");
}

TEST(NSURLTest, NilAnswersNil) {
  const NSURL nil;
  EXPECT_FALSE(nil.absoluteString());
  EXPECT_FALSE(nil.relativeString());
  EXPECT_FALSE(nil.baseURL());
  EXPECT_FALSE(nil.absoluteURL());
  EXPECT_FALSE(nil.scheme());
  EXPECT_FALSE(nil.resourceSpecifier());
  EXPECT_FALSE(nil.user());
  EXPECT_FALSE(nil.password());
  EXPECT_FALSE(nil.host());
  EXPECT_FALSE(nil.port());
  EXPECT_FALSE(nil.path());
  EXPECT_FALSE(nil.relativePath());
  EXPECT_FALSE(nil.query());
  EXPECT_FALSE(nil.fragment());
  EXPECT_FALSE(nil.pathComponents());
  EXPECT_FALSE(nil.lastPathComponent());
  EXPECT_FALSE(nil.pathExtension());
  EXPECT_FALSE(nil.hasDirectoryPath());
  EXPECT_FALSE(nil.URLByAppendingPathComponent("a"));
  EXPECT_FALSE(nil.URLByAppendingPathComponent_isDirectory("a", true));
  EXPECT_FALSE(nil.URLByDeletingLastPathComponent());
  EXPECT_FALSE(nil.URLByAppendingPathExtension("a"));
  EXPECT_FALSE(nil.URLByDeletingPathExtension());
  EXPECT_FALSE(nil.standardizedURL());
  EXPECT_FALSE(nil.isFileURL());
  EXPECT_EQ(nil.fileSystemRepresentation(), nullptr);
  EXPECT_FALSE(nil.isEqualToURL(nil));
  EXPECT_FALSE(nil.isEqual(nil));
  EXPECT_TRUE(nil == NSURL());
  EXPECT_EQ(nil.hash(), 0u);
  EXPECT_FALSE(nil.description());
}

TEST(NSURLTest, AnswersMessages) {
  const Class cls = objc_getClass("NSURL");
  ASSERT_TRUE(cls);
  const NSURL it = objc_msgSend<NSURL>(cls, "URLWithString:", NSString("http://h:8/a?q"));
  EXPECT_EQ(objc_msgSend<NSString>(it, "host"), "h");
  EXPECT_EQ(objc_msgSend<NSNumber>(it, "port"), NSNumber(8));
  EXPECT_EQ(objc_msgSend<NSString>(it, "description"), "http://h:8/a?q");
  EXPECT_EQ(it.valueForKey("query"), NSString("q"));
  EXPECT_EQ(objc_msgSend<NSURL>(cls, "URLWithString:relativeToURL:", NSString("b"), it).absoluteString(),
            "http://h:8/b");
}

// Quadratic work would take hours: the time that a test may take is the proof.
TEST(NSURLTest, LongTextsTakeLinearTime) {
  constexpr std::size_t kSize = 1'000'000;
  const auto repeated = [](std::string_view start, std::string_view piece) {
    std::string text(start);
    while (text.size() < kSize) text += piece;
    return text;
  };
  const NSURL base = NSURL::URLWithString(NSString(repeated("http://h/", "a/")));
  for (const char* piece : {"../", "./", "a/../", "/", "%41", "a/", "?", "%2F", "..//"}) {
    const NSURL it = NSURL::URLWithString_relativeToURL(NSString(repeated("a", piece)), base);
    ASSERT_TRUE(it) << piece;
    EXPECT_TRUE(it.absoluteString());
    EXPECT_TRUE(it.standardizedURL().absoluteString());
    EXPECT_TRUE(it.URLByDeletingLastPathComponent());
  }
  EXPECT_TRUE(base.URLByAppendingPathComponent(NSString(repeated("", ";:/"))));
  EXPECT_EQ(base.pathComponents().count(), 1 + (kSize - 8) / 2);
  EXPECT_TRUE(NSURL::fileURLWithPath_isDirectory(NSString(repeated("", ";:/")), true));
  for (const char* bad : {"http://h/%", "http://[", "http://a@", "http://h:", "a:", "http://[1:", "#a"}) {
    EXPECT_FALSE(NSURL::URLWithString(NSString(repeated(bad, "#a@[:1 "))));
  }
  NSURL chain = url("http://h/a/");
  for (int i = 0; i < 10'000; ++i) chain = NSURL::URLWithString_relativeToURL("../a/", chain);
  EXPECT_EQ(show(chain), "http://h/a/");
}

TEST(NSURLTest, OneURLOnManyThreads) {
  const NSURL it = url("file:///a%20b/c");
  std::vector<std::thread> threads;
  std::vector<const char*> paths(4);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&it, &paths, i] {
      for (int n = 0; n < 200; ++n) paths[i] = it.fileSystemRepresentation();
      EXPECT_EQ(it.path(), "/a b/c");
      EXPECT_NE(it.hash(), 0u);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const char* path : paths) EXPECT_EQ(path, paths[0]);
}

}  // namespace
}  // namespace kvt
