// The editor's place for a news article, offered to the news panel through the registry:
// kept from a caret or selection when the news section is opened from the editor, or where
// the AI panel asks for news; the end of the document when none was kept, and the caret an
// edit left when the edit made the kept place stale.

import type { NewsDestination } from "../app/panel-registry";
import type { AiResults } from "./ai-results";

/** The news destination over the editor's result road. */
export function editorNewsDestination(results: AiResults): NewsDestination {
  return {
    remember: (snapshot) => {
      results.newsDestination = snapshot ?? results.placeFromCaret();
    },
    current: () => results.newsPlace(),
    insert: (article) => results.insertNews(article),
  };
}
