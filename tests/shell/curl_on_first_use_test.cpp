// The program's own curl functions: libcurl stays unloaded until the first handle, and every kind of
// option reaches it with its value. The test is linked as the program is, without libcurl.
#include <curl/curl.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

bool curl_loaded() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
        dlclose(library);
    }
    return library != nullptr;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

struct Handle {
    CURL* curl = curl_easy_init();
    ~Handle() { curl_easy_cleanup(curl); }
};

class CurlOnFirstUse : public testing::Test {
protected:
    void SetUp() override {
        file_ = std::filesystem::temp_directory_path() / ("curl-on-first-use-" + std::to_string(getpid()));
        std::ofstream(file_) << "0123456789";
        url_ = "file://" + file_.string();
    }
    void TearDown() override { std::filesystem::remove(file_); }

    std::filesystem::path file_;
    std::string url_;
};

TEST_F(CurlOnFirstUse, LoadsTheLibraryWithTheFirstHandleAndPassesEveryKindOfOption) {
    ASSERT_FALSE(curl_loaded());
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_FALSE(curl_loaded()) << "the start loads nothing";

    Handle handle;
    ASSERT_NE(handle.curl, nullptr);
    EXPECT_TRUE(curl_loaded());
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    ASSERT_NE(headers, nullptr);
    char roots[] = "";
    curl_blob blob{roots, 0, CURL_BLOB_COPY};
    // A string, a number, a function, a data pointer, a list, a large number and a blob.
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_URL, url_.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_RESUME_FROM, 3L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{100}), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_CAINFO_BLOB, &blob), CURLE_OK);
    ASSERT_EQ(curl_easy_perform(handle.curl), CURLE_OK);
    EXPECT_EQ(body, "3456789");

    // A large number arrives as itself too.
    body.clear();
    EXPECT_EQ(curl_easy_setopt(handle.curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{6}), CURLE_OK);
    ASSERT_EQ(curl_easy_perform(handle.curl), CURLE_OK);
    EXPECT_EQ(body, "6789");
    curl_slist_free_all(headers);
}

} // namespace
