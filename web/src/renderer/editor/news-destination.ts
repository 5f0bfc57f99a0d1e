// The editor's place for a news article, offered to the news panel through the registry:
// kept when the news section is opened from the editor or the AI panel asks for news, the
// end of the document when none was kept, and useless once any edit made it stale.

import type { NewsDestination } from "../app/panel-registry";
import type { AiResults } from "./ai-results";

/** The news destination over the editor's result road. */
export function editorNewsDestination(results: AiResults): NewsDestination {
  return {
    remember: (snapshot) => {
      results.newsDestination = snapshot ?? results.getTextSnapshot(true, "support");
    },
    current: () => results.newsPlace(),
    insert: (article) => results.insertNews(article),
  };
}
