# The C back end's runtime texts, written into every generated program: the
# prelude first, the match helpers after the regex twin's texts, then the
# printed text of collections (declared in codegen/c_texts.h).
vorn_embed_text(TARGET vorn_codegen NAME preludeText
                FILE ${CMAKE_CURRENT_LIST_DIR}/vorn_prelude.c NAMESPACE vorn::codegen)
vorn_embed_text(TARGET vorn_codegen NAME matchHelpersText
                FILE ${CMAKE_CURRENT_LIST_DIR}/vorn_match_helpers.c NAMESPACE vorn::codegen)
vorn_embed_text(TARGET vorn_codegen NAME showText
                FILE ${CMAKE_CURRENT_LIST_DIR}/vorn_show.c NAMESPACE vorn::codegen)
