// The parent project's own library named `texture`.
int parent_texture_answer() { return 42; }
