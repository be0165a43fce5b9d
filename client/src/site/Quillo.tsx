// The public site's assistant entry point: a small floating button into the help pages.
import { MessageCircleQuestionMark } from "lucide-react";
import { Link } from "react-router";

export default function Quillo() {
  return (
    <Link
      to="/help"
      aria-label="Ask Quillo for help"
      title="Ask Quillo for help"
      className="fixed bottom-5 right-5 z-30 flex h-12 w-12 items-center justify-center rounded-full bg-accent text-on-accent shadow-lg hover:bg-accent-hover"
    >
      <MessageCircleQuestionMark size={22} aria-hidden />
    </Link>
  );
}
